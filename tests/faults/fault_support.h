// What the fault tests share: a tessel_test_peer process driven line by line, the
// relay's process as the bus knows it, and the places a test checks for
// leftovers (the kernel32 namespace and the temporary directory).
#pragma once

#include "relay/tessel_messages_class.h"
#include "tests/support/wire_hex.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <csignal>
#include <string>
#include <sys/types.h>

namespace faults {

/// Long enough for any condition that is going to come true on a loaded machine.
constexpr int kDeadlineMs = 30000;

using test_support::FromHex;
using test_support::ToHex;

inline QString RelayBusName() {
  return QString::fromLatin1(relay::kTesselMessagesClass.busName.data(),
                             relay::kTesselMessagesClass.busName.size());
}

inline bool RelayRunning() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(RelayBusName()).value();
}

/// The relay's process id, 0 when none runs.
inline pid_t RelayPid() {
  if (!RelayRunning())
    return 0;
  return static_cast<pid_t>(
      QDBusConnection::sessionBus().interface()->servicePid(RelayBusName()).value());
}

/// A tessel_test_peer process ("writer" or "reader") and the lines it prints.
class Peer {
public:
  explicit Peer(const QString &mode, const QString &program = QStringLiteral(FAULT_PEER),
                QStringList arguments = {},
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setProcessEnvironment(environment);
    if (arguments.isEmpty())
      arguments = {mode};
    process_.start(program, arguments);
    const QString ready = Expect("ready ");
    pid_ = static_cast<pid_t>(ready.toLongLong());
  }
  ~Peer() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(process_.processId(), SIGCONT);
      process_.kill();
      process_.waitForFinished(kDeadlineMs);
    }
  }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  /// Sends one command and returns its answer (the next line that is not a
  /// received message), or "" when none came before the deadline.
  QString Command(const QString &line) {
    Write(line);
    return Answer();
  }
  QString Send(const std::u16string &message) { return Command("send " + ToHex(message)); }

  /// Sends a command without waiting; Answer() collects its answer later.
  void Write(const QString &line) { process_.write((line + "\n").toUtf8()); }
  QString Answer() {
    QString answer;
    (void)QTest::qWaitFor(
        [&] {
          while (process_.canReadLine()) {
            const QString got = QString::fromUtf8(process_.readLine()).trimmed();
            if (got.startsWith("received "))
              received_ << got.mid(9);
            else {
              answer = got;
              return true;
            }
          }
          return process_.state() == QProcess::NotRunning;
        },
        kDeadlineMs);
    return answer;
  }

  /// Waits until the peer has received a message equal to text.
  bool WaitForReceived(const std::u16string &text, int deadlineMs = kDeadlineMs) {
    const QString hex = ToHex(text);
    return QTest::qWaitFor(
        [&] {
          Drain();
          return received_.contains(hex);
        },
        deadlineMs);
  }
  QStringList Received() {
    Drain();
    return received_;
  }

  /// Kills the process for real (SIGKILL) and waits until it is gone.
  bool Kill() {
    ::kill(process_.processId(), SIGKILL);
    return process_.waitForFinished(kDeadlineMs);
  }
  bool Running() const { return process_.state() == QProcess::Running; }

private:
  QString Expect(const QString &prefix) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (process_.canReadLine()) {
            const QString got = QString::fromUtf8(process_.readLine()).trimmed();
            if (got.startsWith(prefix)) {
              found = got.mid(prefix.size());
              return true;
            }
          }
          return process_.state() == QProcess::NotRunning;
        },
        kDeadlineMs);
    return found;
  }
  void Drain() {
    while (process_.canReadLine()) {
      const QString got = QString::fromUtf8(process_.readLine()).trimmed();
      if (got.startsWith("received "))
        received_ << got.mid(9);
    }
  }

  QProcess process_;
  pid_t pid_ = 0;
  QStringList received_;
};

/// The kernel32 namespace directory of this session.
inline QString NamespaceDir() {
  return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tessel-kernel32");
}

/// Entries of a directory, "." and ".." left out; hidden files included.
inline QStringList EntriesOf(const QString &dir, const QStringList &filters = {}) {
  return QDir(dir).entryList(filters,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

/// The session's temporary directory, where delete-on-close files are made.
inline QString TempDir() {
  return qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
}

/// The mapping numbers as the windows show them: 0x80040000 + code, signed.
constexpr std::int32_t ErrorNumber(std::int32_t code) {
  return static_cast<std::int32_t>(0x80040000u + static_cast<std::uint32_t>(code));
}

} // namespace faults
