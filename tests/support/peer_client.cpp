// SPDX-License-Identifier: MIT
#include "tests/support/peer_client.h"

#include "tests/support/wire_hex.h"

#include <QTest>
#include <algorithm>
#include <csignal>

namespace test_support {

PeerClient::PeerClient(const QString &mode, Ending ending, const QString &program,
                       QStringList arguments, const QProcessEnvironment &environment)
    : ending_(ending) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setProcessEnvironment(environment);
  // Connected before the start, so output is gathered whenever the event loop runs, even while no
  // method here is waiting.
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { Collect(); });
  if (arguments.isEmpty()) {
    arguments = {mode};
  }
  // The wait ends on the ready line, on a failed start or early exit, or at the deadline. Nothing
  // is thrown, so Started() tells whether it worked.
  process_.start(program.isEmpty() ? Program() : program, arguments);
  (void)QTest::qWaitFor(
      [this] {
        Collect();
        return pid_ > 0 || process_.state() == QProcess::NotRunning;
      },
      kAnswerDeadlineMs);
}

QString PeerClient::Program() {
  return QStringLiteral(TESSEL_TEST_PEER);
}

PeerClient::~PeerClient() {
  // With no process, processId() is 0, and kill() with 0 would signal the tests' own process
  // group. Past this check SIGCONT comes first, since a stopped peer could not read the quit
  // command.
  if (process_.state() == QProcess::NotRunning) {
    return;
  }
  ::kill(process_.processId(), SIGCONT);
  if (ending_ == Ending::Quit) {
    process_.write("quit\n");
    if (process_.waitForFinished(10000)) {
      return;
    }
  }
  process_.kill();
  process_.waitForFinished(kAnswerDeadlineMs);
}

QString PeerClient::Command(const QString &line) {
  Write(line);
  return Answer();
}

QString PeerClient::Send(const std::u16string &message) {
  return Command("send " + ToHex(message));
}

void PeerClient::Write(const QString &line) {
  process_.write((line + "\n").toUtf8());
}

QString PeerClient::Answer() {
  const bool answered = QTest::qWaitFor(
      [this] {
        Collect();
        // An exited peer ends the wait early, but an answer it printed before exiting is still
        // returned. Answers leave in arrival order, so each Write() needs its own Answer(), or
        // later ones shift.
        return !answers_.isEmpty() || process_.state() == QProcess::NotRunning;
      },
      kAnswerDeadlineMs);
  return answered && !answers_.isEmpty() ? answers_.takeFirst() : QString();
}

const std::vector<std::u16string> &PeerClient::Received() {
  Collect();
  return received_;
}

bool PeerClient::WaitForReceived(const std::u16string &text, int deadlineMs) {
  return QTest::qWaitFor(
      [&] {
        Collect();
        // The list is never cleared, so a message that arrived before this call satisfies the wait
        // at once.
        return std::find(received_.begin(), received_.end(), text) != received_.end();
      },
      deadlineMs);
}

bool PeerClient::WaitForReceived(std::size_t count, int deadlineMs) {
  return QTest::qWaitFor(
      [&] {
        Collect();
        return received_.size() >= count;
      },
      deadlineMs);
}

bool PeerClient::WaitForHandled(const std::u16string &text, int deadlineMs) {
  return QTest::qWaitFor(
      [&] {
        Collect();
        return std::find(handled_.begin(), handled_.end(), text) != handled_.end();
      },
      deadlineMs);
}

bool PeerClient::Kill() {
  ::kill(process_.processId(), SIGKILL);
  return process_.waitForFinished(kAnswerDeadlineMs);
}

void PeerClient::Collect() {
  buffer_ += process_.readAllStandardOutput();
  qsizetype end;
  // Only whole lines are consumed: if a read brings the line "ok" and then just "rece", the answer
  // is queued and "rece" stays in buffer_ until a later read completes it.
  while ((end = buffer_.indexOf('\n')) >= 0) {
    const QString line = QString::fromUtf8(buffer_.left(end)).trimmed();
    buffer_.remove(0, end + 1);
    if (line.startsWith("received ")) {
      received_.push_back(FromHex(line.mid(9)));
    } else if (line.startsWith("handled ")) {
      handled_.push_back(FromHex(line.mid(8)));
    } else if (pid_ == 0) {
      // What a wrapper around the peer prints before it runs is no answer.
      if (line.startsWith("ready ")) {
        // Once this is set, other unprefixed lines count as answers.
        pid_ = static_cast<pid_t>(line.mid(6).toLongLong());
      }
    } else {
      answers_.push_back(line);
    }
  }
}

} // namespace test_support
