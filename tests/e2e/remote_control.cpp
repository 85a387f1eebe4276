// SPDX-License-Identifier: MIT
#include "remote_control.h"

#include "wire_text.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace e2e {
namespace {

// A step of a scenario never takes this long; the test's own deadline for an
// answer is longer, so a "timeout" answer arrives before the test gives up.
constexpr int kWaitDeadlineMs = 20000;

QString ShownText(const QWidget *widget) {
  if (const auto *label = qobject_cast<const QLabel *>(widget)) {
    return label->text();
  }
  if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
    return line->text();
  }
  if (const auto *box = qobject_cast<const QPlainTextEdit *>(widget)) {
    return box->toPlainText();
  }
  if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
    return button->text();
  }
  return widget->windowTitle();
}

} // namespace

/// Records each text a control paints, in order: what a person watching it
/// would have seen, including texts replaced before the event loop ran again.
class PaintRecorder : public QObject {
public:
  explicit PaintRecorder(QWidget *widget) : widget_(widget) { widget_->installEventFilter(this); }
  QStringList texts;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) {
      const QString text = ShownText(widget_);
      if (!text.isEmpty() && (texts.isEmpty() || texts.back() != text)) {
        texts << text;
      }
    }
    return false;
  }

private:
  QWidget *widget_;
};

RemoteControl::RemoteControl(QWidget *window, const forms::TestSeam &seam,
                             const QStringList &watched)
    : window_(window), seam_(seam), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  for (const QString &name : watched) {
    if (QWidget *widget = Find(name)) {
      recorders_[name] = std::make_unique<PaintRecorder>(widget);
    }
  }
  connect(&notifier_, &QSocketNotifier::activated, this, &RemoteControl::ReadInput);
}

RemoteControl::~RemoteControl() = default;

void RemoteControl::Say(const QString &line) {
  QTextStream out(stdout);
  out << line << "\n";
  out.flush();
}

QWidget *RemoteControl::Find(const QString &name) const {
  if (window_->objectName() == name) {
    return window_;
  }
  return window_->findChild<QWidget *>(name);
}

void RemoteControl::ReadInput() {
  // Read straight from the descriptor, taking what has arrived: a buffered
  // reader would wait for more than one line. A command may run the event
  // loop (a click waits for the relay); no second command starts inside it.
  char chunk[4096];
  const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
  if (got <= 0) {
    notifier_.setEnabled(false);
    window_->close();
    return;
  }
  pending_.append(chunk, got);
  notifier_.setEnabled(false);
  qsizetype end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
    pending_.remove(0, end + 1);
    Say(Handle(line.split(' ', Qt::SkipEmptyParts)));
  }
  notifier_.setEnabled(true);
}

QString RemoteControl::Handle(const QStringList &words) {
  const QString command = words.value(0);
  if (command == "boxes") {
    QStringList answer{"ok", QString::number(seam_.messageBoxes.size())};
    for (const forms::ShownMessageBox &box : seam_.messageBoxes) {
      answer << ToWire(box.prompt);
    }
    return answer.join(' ');
  }
  if (command == "close") {
    window_->close();
    return "ok";
  }
  if (words.size() < 2) {
    return "fail bad command";
  }
  QWidget *widget = Find(words[1]);
  if (!widget) {
    return "fail no control " + words[1];
  }

  if (command == "text") {
    return "ok " + ToWire(ShownText(widget));
  }
  if (command == "enabled") {
    return widget->isEnabled() ? "ok 1" : "ok 0";
  }
  if (command == "wait" && words.size() == 3) {
    const QString expected = FromWire(words[2]);
    if (QTest::qWaitFor([&] { return ShownText(widget) == expected; }, kWaitDeadlineMs)) {
      return "ok";
    }
    return "timeout " + ToWire(ShownText(widget));
  }
  if (command == "click") {
    QTest::mouseClick(widget, Qt::LeftButton);
    return "ok";
  }
  if (command == "type" && words.size() == 3) {
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(widget, FromWire(words[2]));
    return "ok";
  }
  if (command == "shown") {
    const auto recorder = recorders_.find(words[1]);
    if (recorder == recorders_.end()) {
      return "fail not watched " + words[1];
    }
    QStringList answer{"ok"};
    for (const QString &text : recorder->second->texts) {
      answer << ToWire(text);
    }
    recorder->second->texts.clear();
    return answer.join(' ');
  }
  return "fail unknown command " + command;
}

void RemoteControl::ReportFinal(const QStringList &names) {
  for (const QString &name : names) {
    if (QWidget *widget = Find(name)) {
      Say("final " + name + " " + ToWire(ShownText(widget)));
    }
  }
  Say(QStringLiteral("final boxes %1").arg(seam_.messageBoxes.size()));
}

} // namespace e2e
