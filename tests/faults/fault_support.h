// SPDX-License-Identifier: MIT
// What the fault tests share: a tessel_test_peer process driven line by line,
// the relay's process as the bus knows it (both from tests/support), and the
// places a test checks for leftovers (the kernel32 namespace and the temporary
// directory), the fixture for tests that start with no relay, and a reader
// frozen in the middle of a delivery.
#pragma once

#include "messages/messages.h"
#include "tests/support/bus_probes.h"
#include "tests/support/peer_client.h"
#include "tests/support/wire_hex.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace faults {

/// Long enough for any condition that is going to come true on a loaded machine.
constexpr int kDeadlineMs = 30000;

using test_support::FromHex;
using test_support::ToHex;

using test_support::RelayBusName;
using test_support::RelayPid;
using test_support::RelayRunning;

/// A tessel_test_peer process ("writer" or "reader") and the lines it prints;
/// it is killed when the test lets it go. Received() gives the messages as hex,
/// as the peer prints them.
class Peer : public test_support::PeerClient {
public:
  explicit Peer(const QString &mode, const QString &program = {}, QStringList arguments = {},
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
      : PeerClient(mode, Ending::Kill, program, std::move(arguments), environment) {}

  QStringList Received() {
    QStringList hex;
    for (const std::u16string &message : PeerClient::Received()) {
      {
        {
          {
            {
              {
                {
                  { hex << ToHex(message); }
                }
              }
            }
          }
        }
      }
    }
    return hex;
  }
};

/// Whether a connection of this process is still on the session bus.
inline bool BusHasConnectionOf(pid_t pid) {
  QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
  for (const QString &name : bus->registeredServiceNames().value()) {
    if (name.startsWith(QLatin1Char(':')) && bus->servicePid(name).value() == uint(pid)) {
      return true;
    }
  }
  return false;
}

/// Waits until the bus has seen every connection of these processes leave.
inline bool WaitForConnectionsGone(const std::vector<pid_t> &pids) {
  return QTest::qWaitFor(
      [&] {
        return std::none_of(pids.begin(), pids.end(),
                            [](pid_t pid) { return BusHasConnectionOf(pid); });
      },
      kDeadlineMs);
}

/// How long the relay may take to end once its last client has left the bus: it
/// ends as soon as it is idle, so this covers only a loaded machine's delays.
constexpr int kIdleEndMs = 5000;

/// The relay ends by itself after its last clients, these processes: waits
/// until the bus has seen their connections leave (the event the relay ends
/// on), then at most kIdleEndMs for the relay's name and then its process to
/// go. A relay that does not end fails in seconds, not at a long deadline.
inline testing::AssertionResult RelayEndsAfter(const std::vector<pid_t> &clients, pid_t relayPid) {
  if (!WaitForConnectionsGone(clients)) {
    return testing::AssertionFailure() << "the bus still lists a connection of the clients";
  }
  if (!QTest::qWaitFor([] { return !RelayRunning(); }, kIdleEndMs)) {
    return testing::AssertionFailure()
           << "the relay still owns its name " << kIdleEndMs << " ms after its last client left";
  }
  const QString stat = QStringLiteral("/proc/%1").arg(relayPid);
  if (!QTest::qWaitFor([&] { return !QFile::exists(stat); }, kIdleEndMs)) {
    return testing::AssertionFailure() << "the relay's process is still there " << kIdleEndMs
                                       << " ms after it gave up its name";
  }
  return testing::AssertionSuccess();
}

/// Waits until no relay owns the bus name.
inline bool WaitForRelayGone() {
  return QTest::qWaitFor([] { return !RelayRunning(); }, kDeadlineMs);
}

/// Each test starts with no relay. One left by the test before is ended for
/// real: a relay whose hidden form still exists never ends by itself, and one
/// that is ending can refuse a new object (see docs/reliability.md).
class NoRelayAtStart : public testing::Test {
protected:
  void SetUp() override {
    if (const pid_t left = RelayPid(); left > 0) {
      {
        {
          {
            {
              {
                {
                  { ::kill(left, SIGKILL); }
                }
              }
            }
          }
        }
      }
    }
    ASSERT_TRUE(WaitForRelayGone());
  }
};

/// Connects the writer, registers the reader and lets the first message reach
/// it, then freezes the reader with SIGSTOP: the relay's next delivery hangs on
/// it until SIGCONT. Use with ASSERT_NO_FATAL_FAILURE.
inline void FreezeReaderAfter(Peer &writer, Peer &reader, const std::u16string &first) {
  ASSERT_EQ(writer.Command("connect"), "ok");
  ASSERT_EQ(reader.Command("register"), "register 1");
  ASSERT_EQ(writer.Send(first), "ok");
  ASSERT_TRUE(reader.WaitForReceived(first));
  ASSERT_EQ(::kill(reader.Pid(), SIGSTOP), 0);
}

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
