// Eight writer processes store messages as fast as the relay takes them while
// one reader is registered: the relay's memory stays flat, the message stored
// last is the one delivered last, and every party lives through it.
#include "fault_support.h"
#include "relay/messages.h"
#include "tests/support/proc_probes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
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
  if (!options.isEmpty())
    options += ':';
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
  ASSERT_EQ(writers[0]->Send(relay::ControlMessage(u"WARM")), "ok");
  ASSERT_TRUE(reader.WaitForReceived(relay::ControlMessage(u"WARM")));
  const long residentBefore = ResidentKilobytes(relayPid);
  ASSERT_GT(residentBefore, 0);

  // All floods at once: each peer answers when its time is up.
  for (int i = 0; i < kWriters; ++i)
    writers[i]->Write(QStringLiteral("flood w%1 %2").arg(i).arg(kFloodMs));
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
  const std::u16string last = relay::ControlMessage(u"LAST");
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
  for (auto &writer : writers)
    EXPECT_TRUE(writer->Running());
  EXPECT_TRUE(reader.Running());
  EXPECT_EQ(reader.Command("unregister"), "unregister 1");
}

} // namespace
