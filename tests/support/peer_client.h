// SPDX-License-Identifier: MIT
// The tests' side of a tessel_test_peer process (a second writer or reader),
// driven line by line. Its output is collected whenever this process's event
// loop runs, so a wait for an answer also serves the calls that the relay makes
// into this process meanwhile.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

class PeerClient {
public:
  /// How the peer ends when the client goes: asked to quit (and killed only when
  /// it does not), or killed outright.
  enum class Ending { Quit, Kill };

  /// Starts the peer in the given mode ("writer" or "reader") and waits for its
  /// "ready <pid>"; `program` and `arguments` replace the peer's command line
  /// (the arguments default to the mode); `environment` is the peer's (a test
  /// of another locale sets LC_ALL there).
  PeerClient(const QString &mode, Ending ending, const QString &program = {},
             QStringList arguments = {},
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
  ~PeerClient();
  PeerClient(const PeerClient &) = delete;
  PeerClient &operator=(const PeerClient &) = delete;

  /// The tessel_test_peer of this build, which an empty `program` starts.
  static QString Program();

  /// Long enough for any answer that is going to come on a loaded machine.
  static constexpr int kAnswerDeadlineMs = 30000;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  /// Sends one command and returns its answer (the next line that is not a
  /// received message), or "" when none came before the deadline.
  QString Command(const QString &line);
  /// Sends a message through the relay (writer mode).
  QString Send(const std::u16string &message);

  /// Sends a command without waiting; Answer() collects its answer later.
  void Write(const QString &line);
  QString Answer();

  /// The messages received so far (reader mode).
  const std::vector<std::u16string> &Received();
  /// Waits until the peer has received a message equal to text.
  bool WaitForReceived(const std::u16string &text, int deadlineMs = kAnswerDeadlineMs);
  /// Waits until at least `count` messages have been received.
  bool WaitForReceived(std::size_t count, int deadlineMs = kAnswerDeadlineMs);
  /// Waits until a reader told to be slow ("slow <ms>") has finished handling
  /// a message equal to text.
  bool WaitForHandled(const std::u16string &text, int deadlineMs = kAnswerDeadlineMs);

  /// Kills the process for real (SIGKILL) and waits until it is gone.
  bool Kill();
  bool Running() const { return process_.state() == QProcess::Running; }

private:
  void Collect();

  QProcess process_;
  Ending ending_;
  pid_t pid_ = 0;
  QByteArray buffer_;
  QStringList answers_;
  std::vector<std::u16string> received_;
  std::vector<std::u16string> handled_;
};

} // namespace test_support
