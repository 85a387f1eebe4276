// SPDX-License-Identifier: MIT
// Eight writer processes store messages as fast as the relay takes them while
// one reader is registered: the relay's memory stays flat, the message stored
// last is the one delivered last, and every party lives through it.
#include "fault_support.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/class_server.h"
#include "platform/automation/error.h"
#include "tests/support/proc_probes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using faults::Peer;
using faults::ToHex;
using test_support::ResidentKilobytes;

// GCC says it builds with AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_ADDRESS_SANITIZER 1
#endif
#endif

// AddressSanitizer keeps freed memory in a quarantine on purpose, which under
// this load looks like hundreds of megabytes of growth. A sanitized build asks
// the bus to start the relay without it, so the check still sees real leaks.
void StartRelayWithoutQuarantine() {
#if defined(TESSEL_ADDRESS_SANITIZER)
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QString options = qEnvironmentVariable("ASAN_OPTIONS");
  if (!options.isEmpty()) {
    options += ':';
  }
  options += QStringLiteral("quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "UpdateActivationEnvironment");
  call << QVariant::fromValue(QMap<QString, QString>{{"ASAN_OPTIONS", options}});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
#endif
}

TEST(RelayUnderLoad, EightWritersFloodingKeepTheRelayFlatAndTheLastMessageIsDelivered) {
  constexpr int kWriters = 8;
  // Short enough for the suite, long enough for tens of thousands of messages
  // and about seventy ticks.
  constexpr int kFloodMs = 20000;

  ASSERT_FALSE(faults::RelayRunning());
  StartRelayWithoutQuarantine();
  Peer reader("reader");
  ASSERT_EQ(reader.Command("register"), "register 1");
  std::vector<std::unique_ptr<Peer>> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(std::make_unique<Peer>("writer"));
    ASSERT_EQ(writers.back()->Command("connect"), "ok");
  }
  const pid_t relayPid = faults::RelayPid();
  ASSERT_GT(relayPid, 0);
  // Warm up: the first deliveries allocate what the relay keeps for good.
  ASSERT_EQ(writers[0]->Send(messages::ControlMessage(u"WARM")), "ok");
  ASSERT_TRUE(reader.WaitForReceived(messages::ControlMessage(u"WARM")));
  const long residentBefore = ResidentKilobytes(relayPid);
  ASSERT_GT(residentBefore, 0);

  // All floods at once: each peer answers when its time is up.
  for (int i = 0; i < kWriters; ++i) {
    writers[i]->Write(QStringLiteral("flood w%1 %2").arg(i).arg(kFloodMs));
  }
  int stored = 0;
  for (int i = 0; i < kWriters; ++i) {
    const QString answer = writers[i]->Answer();
    ASSERT_TRUE(answer.startsWith("flooded ")) << answer.toStdString();
    stored += answer.split(' ').value(1).toInt();
  }
  EXPECT_GT(stored, kWriters) << "the relay took almost nothing";
  EXPECT_GT(reader.Received().size(), 2);

  // The last message stored after the flood is the one that arrives, and
  // the relay holds it.
  const std::u16string last = messages::ControlMessage(u"LAST");
  ASSERT_EQ(writers[3]->Send(last), "ok");
  ASSERT_TRUE(reader.WaitForReceived(last));
  EXPECT_EQ(reader.Received().back(), ToHex(last));
  EXPECT_TRUE(QTest::qWaitFor([&] { return reader.Received().back() == ToHex(last); }, 1000));

  const long residentAfter = ResidentKilobytes(relayPid);
  std::printf("load: %d messages stored, %lld delivered, relay %ld kB before, %ld kB after\n",
              stored, static_cast<long long>(reader.Received().size()), residentBefore,
              residentAfter);
  EXPECT_EQ(faults::RelayPid(), relayPid);
  // A leak check with a generous margin, not a measurement.
  EXPECT_LE(residentAfter, residentBefore + 16 * 1024)
      << "relay grew from " << residentBefore << " kB to " << residentAfter << " kB";
  for (auto &writer : writers) {
    EXPECT_TRUE(writer->Running());
  }
  EXPECT_TRUE(reader.Running());
  EXPECT_EQ(reader.Command("unregister"), "unregister 1");
}

// The child nodes of a path of the relay, as the bus shows them; nullopt when
// it does not answer.
std::optional<QStringList> RelayNodesBelow(const QString &path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      faults::RelayBusName(), path, "org.freedesktop.DBus.Introspectable", "Introspect");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return std::nullopt;
  }
  QStringList nodes;
  static const QRegularExpression kNode(QStringLiteral("<node name=\"([^\"]+)\""));
  for (const auto &match : kNode.globalMatch(reply.arguments().value(0).toString())) {
    nodes << match.captured(1);
  }
  return nodes;
}

// The objects the relay's factory holds now, as the bus shows them: each client
// connection's objects are below a node of their own.
int RelayObjects() {
  const QString factory = QString::fromLatin1(messages::kTesselMessagesClass.factoryPath.data());
  const auto clients = RelayNodesBelow(factory);
  if (!clients) {
    return -1;
  }
  int objects = 0;
  for (const QString &client : *clients) {
    const auto held = RelayNodesBelow(factory + QLatin1Char('/') + client);
    if (!held) {
      return -1;
    }
    objects += static_cast<int>(held->size());
  }
  return objects;
}

TEST(RelayUnderLoad, ClientsHoldingAllTheObjectsTheyMayGiveTheMemoryBackWhenTheyLeave) {
  constexpr int kClients = 32;
  // The relay of the test before ends by itself once its clients are gone.
  ASSERT_TRUE(faults::WaitForRelayGone());
  StartRelayWithoutQuarantine();
  Peer first("writer");
  ASSERT_EQ(first.Command("connect"), "ok");
  const pid_t relayPid = faults::RelayPid();
  ASSERT_GT(relayPid, 0);

  const QString full = QStringLiteral("objects %1 %2")
                           .arg(automation::kMaxObjectsPerClient)
                           .arg(automation::hresult::E_OUTOFMEMORY);
  // Each round: every client takes all it may (and one more, refused), then
  // all of them leave. The first round warms up what the relay keeps for good.
  long resident[3] = {};
  long peak = 0;
  for (int round = 0; round < 2; ++round) {
    {
      std::vector<std::unique_ptr<Peer>> clients;
      for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Peer>("writer"));
      }
      for (auto &client : clients) {
        client->Write(QStringLiteral("objects relay %1").arg(automation::kMaxObjectsPerClient + 1));
      }
      for (auto &client : clients) {
        ASSERT_EQ(client->Answer(), full);
      }
      EXPECT_EQ(RelayObjects(), kClients * automation::kMaxObjectsPerClient + 1);
      peak = ResidentKilobytes(relayPid);
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return RelayObjects() == 1; }, faults::kDeadlineMs));
    // The objects are deleted once the relay is back in its event loop; a
    // message through it makes sure that has happened.
    ASSERT_EQ(first.Send(messages::ControlMessage(u"AFTER")), "ok");
    resident[round + 1] = ResidentKilobytes(relayPid);
  }
  std::printf("objects: %d clients x %d objects: relay %ld kB after warm-up, %ld kB with all "
              "objects, %ld kB after they left\n",
              kClients, automation::kMaxObjectsPerClient, resident[1], peak, resident[2]);
  // The objects are deleted: a second round leaves the relay where the first
  // did (2 048 objects that stayed would take about 10 MB).
  EXPECT_LE(resident[2], resident[1] + 2 * 1024)
      << "relay " << resident[1] << " kB, " << peak << " kB, then " << resident[2] << " kB";
#if !defined(TESSEL_ADDRESS_SANITIZER)
  // And their memory goes back to the system, up to a quarter of it. (The
  // sanitizer's allocator keeps freed memory for its own reuse instead.)
  EXPECT_GT(peak, resident[1]) << "the objects took no memory to give back";
  EXPECT_LE(resident[2] - resident[1], (peak - resident[1]) / 4)
      << "relay " << resident[1] << " kB, " << peak << " kB, then " << resident[2] << " kB";
#endif
}

} // namespace
