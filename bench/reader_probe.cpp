// SPDX-License-Identifier: MIT
// tessel_bench_reader_probe: the real reader (its own start-up, window,
// registration and callback) on the display it is given, which prints one line
// "shown NANOSECONDS OFFSET" each time txtMMFile is painted with a new text:
// the monotonic time of the paint and the offset the window shows. "ready"
// comes first, once the window is up.
#include "platform/automation/class_server.h"
#include "reader/frm_memory_mapped_file.h"
#include "reader/self_registration.h"
#include "reader/start_reader.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace {

// Marks the text box's next paint after each change of its text.
class PaintProbe : public QObject {
public:
  PaintProbe(QPlainTextEdit *text, QLabel *offset) : text_(text), offset_(offset) {
    QObject::connect(text, &QPlainTextEdit::textChanged, this,
                     [this] { pending_ = !text_->toPlainText().isEmpty(); });
    text->viewport()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint && pending_) {
      pending_ = false;
      const QString offset = offset_ ? offset_->text() : QString();
      // Timed at the next turn of the event loop: after the paint and its
      // flush to the X server.
      QTimer::singleShot(0, this, [offset] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("shown %lld %s\n",
                    static_cast<long long>(std::chrono::nanoseconds(now).count()),
                    offset.toUtf8().constData());
        std::fflush(stdout);
      });
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QPlainTextEdit *text_;
  QLabel *offset_;
  bool pending_ = false;
};

} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessel_reader"));
  const auto server = reader::ServeTesselClient();
  const std::unique_ptr<QWidget> window = reader::StartReader();
  if (!window) {
    return 1;
  }
  auto *form = static_cast<reader::frmMemoryMappedFile *>(window.get());
  PaintProbe probe(form->txtMMFile(),
                   form->findChild<QLabel *>(QStringLiteral("lblOffsetMappedBytes")));
  std::printf("ready\n");
  std::fflush(stdout);
  return QApplication::exec();
}
