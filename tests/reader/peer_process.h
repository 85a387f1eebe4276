// A peer process of the reader tests (tessel_test_peer), driven line by line.
// Waiting for an answer runs this process's event loop, so the relay's calls
// into the window under test are served meanwhile.
#pragma once

#include "tests/support/wire_hex.h"

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

namespace reader_test {

using test_support::FromHex;
using test_support::ToHex;

class PeerProcess {
public:
  /// Starts tessel_test_peer in the given mode ("writer" or "reader").
  explicit PeerProcess(const QString &mode) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { Collect(); });
    process_.start(QStringLiteral(TESSEL_READER_PEER), {mode});
    started_ = process_.waitForStarted(30000);
  }
  ~PeerProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.write("quit\n");
      if (!process_.waitForFinished(10000))
        process_.kill();
      process_.waitForFinished(10000);
    }
  }
  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  bool started() const { return started_; }

  /// Sends one command and returns its answer ("" when none came in time).
  QString Command(const QString &line) {
    process_.write((line + "\n").toUtf8());
    const bool answered = QTest::qWaitFor([this] { return !answers_.isEmpty(); }, kDeadlineMs);
    return answered ? answers_.takeFirst() : QString();
  }

  /// Sends a message through the relay (writer mode).
  QString Send(const std::u16string &message) { return Command("send " + ToHex(message)); }

  /// The messages received so far (reader mode).
  const std::vector<std::u16string> &Received() const { return received_; }

  /// Waits until at least `count` messages have been received (reader mode).
  bool WaitForReceived(std::size_t count) {
    return QTest::qWaitFor([&] { return received_.size() >= count; }, kDeadlineMs);
  }

  static constexpr int kDeadlineMs = 20000;

private:
  void Collect() {
    buffer_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(buffer_.left(end));
      buffer_.remove(0, end + 1);
      if (line.startsWith("received "))
        received_.push_back(FromHex(line.mid(9)));
      else if (!line.startsWith("ready "))
        answers_.push_back(line);
    }
  }

  QProcess process_;
  bool started_ = false;
  QByteArray buffer_;
  QStringList answers_;
  std::vector<std::u16string> received_;
};

} // namespace reader_test
