// SPDX-License-Identifier: MIT
// The test's side of a remote control (remote_control.h): one real program's
// window in a process of its own, started with QProcess, asked one command at
// a time. Every wait has a deadline and ends as soon as its condition holds.
#pragma once

#include "wire_text.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>

namespace e2e {

class RemoteWindow {
public:
  /// A generous bound on any one step; the remote's own waits end sooner.
  static constexpr int kDeadlineMs = 30000;

  /// Starts the program and waits for its first line: "ready" once its window
  /// is shown (or "ended" when it ended during its load).
  explicit RemoteWindow(const QString &program) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {});
    if (process_.waitForStarted(kDeadlineMs)) {
      first_ = NextLine();
    }
  }
  ~RemoteWindow() {
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      if (!process_.waitForFinished(kDeadlineMs)) {
        process_.kill();
      }
      process_.waitForFinished(kDeadlineMs);
    }
  }
  RemoteWindow(const RemoteWindow &) = delete;
  RemoteWindow &operator=(const RemoteWindow &) = delete;

  bool Ready() const { return first_ == "ready"; }
  QString FirstLine() const { return first_; }
  qint64 Pid() const { return process_.processId(); }

  /// Sends one command and returns its answer ("" when none came in time).
  QString Command(const QString &line) {
    process_.write((line + "\n").toUtf8());
    return NextLine();
  }

  /// What the control shows, or "<fail ...>" when the remote could not tell.
  QString Text(const QString &name) {
    const QString answer = Command("text " + name);
    return answer.startsWith("ok ") ? FromWire(answer.mid(3)) : "<" + answer + ">";
  }
  bool Enabled(const QString &name) { return Command("enabled " + name) == "ok 1"; }
  /// Waits until the control shows the text; "ok", or what it showed instead.
  QString WaitFor(const QString &name, const QString &text) {
    const QString answer = Command("wait " + name + " " + ToWire(text));
    return answer.startsWith("timeout ") ? "timeout, showing: " + FromWire(answer.mid(8)) : answer;
  }
  QString Click(const QString &name) { return Command("click " + name); }
  QString Type(const QString &name, const QString &text) {
    return Command("type " + name + " " + ToWire(text));
  }
  /// The texts the watched control painted since the last call.
  QStringList Shown(const QString &name) { return Words(Command("shown " + name)); }
  /// The prompts of the message boxes the program showed.
  QStringList Boxes() {
    QStringList words = Words(Command("boxes"));
    return words.mid(1);
  }
  QString CloseWindow() { return Command("close"); }

  /// Waits for the program to end; true when it ended by itself with status 0.
  bool WaitForCleanExit() {
    if (!process_.waitForFinished(kDeadlineMs)) {
      return false;
    }
    while (ReadLine(0)) {
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  int ExitCode() const { return process_.exitCode(); }
  /// What the program reported about a control as it ended.
  QString Final(const QString &name) const { return finals_.value(name, "<not reported>"); }

private:
  static QStringList Words(const QString &answer) {
    QStringList words = answer.split(' ', Qt::SkipEmptyParts);
    if (words.value(0) != "ok") {
      return {"<" + answer + ">"};
    }
    QStringList texts;
    for (const QString &word : words.mid(1)) {
      texts << FromWire(word);
    }
    return texts;
  }

  // The next line that is not a final report; "" when none came in time.
  QString NextLine() {
    const QDeadlineTimer deadline(kDeadlineMs);
    while (lines_.isEmpty() && !deadline.hasExpired() && ReadLine(deadline.remainingTime())) {
    }
    return lines_.isEmpty() ? QString() : lines_.takeFirst();
  }

  // Reads what has arrived, waiting up to waitMs for it; false when nothing came.
  bool ReadLine(int waitMs) {
    if (process_.bytesAvailable() == 0 && !process_.waitForReadyRead(waitMs)) {
      return false;
    }
    buffer_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(buffer_.left(end));
      buffer_.remove(0, end + 1);
      if (line.startsWith("final ")) {
        const QStringList words = line.split(' ');
        finals_[words.value(1)] = words.value(1) == "boxes" || words.value(1) == "loaded"
                                      ? words.value(2)
                                      : FromWire(words.value(2));
      } else {
        lines_ << line;
      }
    }
    return true;
  }

  QProcess process_;
  QString first_;
  QByteArray buffer_;
  QStringList lines_;
  QMap<QString, QString> finals_;
};

} // namespace e2e
