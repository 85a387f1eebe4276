// SPDX-License-Identifier: MIT
// The relay's state and timer in this test's own process, calling callbacks
// of relay_peer processes on the test's private bus. The hidden form counts
// its timer's wake-ups, so what an idle relay costs is counted, not timed.
#include "messages/messages.h"
#include "relay/relay_server.h"
#include "tests/support/wire_hex.h"

#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using automation::ObjectRef;
using test_support::ToHex;

namespace {

constexpr int kGenerous = 30000;

/// A relay_peer "callback" process: its reference and the messages it got.
class CallbackPeer {
public:
  explicit CallbackPeer(int answerAfterMs)
      : CallbackPeer({QStringLiteral("callback"), QString::number(answerAfterMs)}) {}
  explicit CallbackPeer(const QStringList &args) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Read as lines come, also while the relay waits nested for a call.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { Drain(); });
    process_.start(QStringLiteral(RELAY_PEER_PATH), args);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !ref.IsEmpty(); }, kGenerous));
  }
  ~CallbackPeer() {
    process_.kill();
    process_.waitForFinished();
  }

  ObjectRef ref;
  std::vector<QString> received;
  int calls = 0;
  int introspections = 0;
  /// Runs when a message arrives, inside the relay's wait for the answer.
  std::function<void()> onReceived;
  pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }

private:
  void Drain() {
    while (process_.canReadLine()) {
      const QString line = QString::fromUtf8(process_.readLine()).trimmed();
      const QStringList words = line.split(QLatin1Char(' '));
      if (words.value(0) == QLatin1String("callback") && words.size() == 3) {
        ref = {words[1], words[2]};
      } else if (words.value(0) == QLatin1String("call")) {
        ++calls;
      } else if (words.value(0) == QLatin1String("introspected")) {
        ++introspections;
      } else if (words.value(0) == QLatin1String("received")) {
        received.push_back(words.value(1));
        if (onReceived) {
          onReceived();
        }
      }
    }
  }
  QProcess process_;
};

bool TimerArmed(const relay::RelayServer &relay) {
  return relay.HiddenForm() &&
         const_cast<relay::HiddenServerForm *>(relay.HiddenForm())->timTesselServer().isActive();
}

int WakeUps(const relay::RelayServer &relay) {
  return relay.HiddenForm() ? relay.HiddenForm()->WakeUps() : -1;
}

const std::u16string kOpen = messages::ControlMessage(messages::ControlVerb::Open);
const std::u16string kClose = messages::ControlMessage(messages::ControlVerb::Close);
const std::u16string kInfo = messages::InfoMessage(u"Shared", 131072, 65536, 65536, 12, 8);

TEST(RelayTimer, SleepsWhileNoTickHasAnythingToDeliver) {
  relay::RelayServer relay;
  ASSERT_TRUE(relay.HasHiddenForm());
  EXPECT_FALSE(TimerArmed(relay)) << "nothing pending, no callback";
  relay.SetMMFileInfo(kInfo);
  EXPECT_FALSE(TimerArmed(relay)) << "a message pending, but no callback to take it";

  CallbackPeer peer(0);
  ASSERT_TRUE(relay.AddObjectReference(peer.ref, peer.ref.service));
  EXPECT_TRUE(TimerArmed(relay));
  // While a flag holds delivery, a tick would do nothing.
  relay.SetIsServer(true);
  EXPECT_FALSE(TimerArmed(relay));
  relay.SetIsServer(false);
  relay.SetClientAutomagic(false);
  EXPECT_FALSE(TimerArmed(relay));
  relay.SetClientAutomagic(true);
  EXPECT_TRUE(TimerArmed(relay));
  EXPECT_EQ(WakeUps(relay), 0);
}

TEST(RelayTimer, EachDeliveryCostsOneWakeUpAndNoneFollowIt) {
  relay::RelayServer relay;
  CallbackPeer peer(0);
  ASSERT_TRUE(relay.AddObjectReference(peer.ref, peer.ref.service));
  EXPECT_FALSE(TimerArmed(relay)) << "a callback, but nothing pending";
  int delivered = 0;
  for (const std::u16string &message : {kOpen, kInfo, kClose}) {
    relay.SetMMFileInfo(message);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return peer.received.size() > static_cast<std::size_t>(delivered) &&
                 !relay.IsDelivering();
        },
        kGenerous));
    ++delivered;
    EXPECT_EQ(peer.received.back(), ToHex(message));
    EXPECT_FALSE(TimerArmed(relay)) << "after the delivery nothing is pending";
    EXPECT_EQ(WakeUps(relay), delivered);
  }
}

TEST(RelayTimer, RegisteringAgainKeepsTheCountdownToTheNextTick) {
  relay::RelayServer relay;
  CallbackPeer peer(0);
  relay.SetMMFileInfo(kInfo);
  ASSERT_TRUE(relay.AddObjectReference(peer.ref, peer.ref.service));
  QTimer &timer = const_cast<relay::HiddenServerForm *>(relay.HiddenForm())->timTesselServer();
  ASSERT_TRUE(timer.isActive());
  const int first = timer.remainingTime();
  ASSERT_TRUE(relay.AddObjectReference(peer.ref, peer.ref.service));
  EXPECT_LE(timer.remainingTime(), first) << "a registration restarted the countdown";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !peer.received.empty(); }, kGenerous));
}

TEST(RelayDelivery, ReaderKilledWhileHandlingEndsTheWaitAndTheTimerSleeps) {
  relay::RelayServer relay;
  // The callback would answer only after a minute; it is killed as soon as
  // the message has reached it, while the relay waits nested for the answer.
  CallbackPeer peer(60000);
  bool killed = false;
  peer.onReceived = [&] { killed = ::kill(peer.Pid(), SIGKILL) == 0; };
  relay.SetMMFileInfo(kInfo);
  ASSERT_TRUE(relay.AddObjectReference(peer.ref, peer.ref.service));
  ASSERT_TRUE(QTest::qWaitFor([&] { return killed && !relay.IsDelivering(); }, kGenerous));
  EXPECT_EQ(relay.MMFileInfo(), kInfo);
  EXPECT_FALSE(TimerArmed(relay)) << "ticks against a callback that is gone are not taken";
  EXPECT_EQ(WakeUps(relay), 1);

  // The next reader gets the message that the dead one never answered.
  CallbackPeer next(0);
  ASSERT_TRUE(relay.AddObjectReference(next.ref, next.ref.service));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !next.received.empty(); }, kGenerous));
  EXPECT_EQ(next.received, std::vector<QString>{ToHex(kInfo)});
}

TEST(RelayDelivery, AnotherRegistrationEndsTheWaitForAFrozenReader) {
  relay::RelayServer relay;
  CallbackPeer frozen(60000);
  CallbackPeer next(0);
  frozen.onReceived = [&] {
    ::kill(frozen.Pid(), SIGSTOP);
    // Registered nested, while the relay waits for the frozen reader.
    EXPECT_TRUE(relay.AddObjectReference(next.ref, next.ref.service));
  };
  relay.SetMMFileInfo(kInfo);
  ASSERT_TRUE(relay.AddObjectReference(frozen.ref, frozen.ref.service));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !next.received.empty(); }, kGenerous));
  EXPECT_EQ(next.received, std::vector<QString>{ToHex(kInfo)});
  ::kill(frozen.Pid(), SIGCONT);
}

TEST(RelayDelivery, AFailingCallbackIsDescribedOnceWhateverItsDescription) {
  // A callback that fails every call as an unknown method makes the layer ask
  // for its description to tell a wrong name from wrong types: once per
  // callback, however many ticks fail, and never read beyond a sane size.
  for (const qsizetype chars : {qsizetype{2000}, qsizetype{7} * 1024 * 1024}) {
    SCOPED_TRACE(chars);
    relay::RelayServer relay;
    CallbackPeer peer({QStringLiteral("bloated"), QString::number(chars)});
    relay.SetMMFileInfo(kInfo);
    ASSERT_TRUE(relay.AddObjectReference(peer.ref, peer.ref.service));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.calls >= 5; }, kGenerous));
    EXPECT_EQ(peer.introspections, 1);
    EXPECT_EQ(relay.MMFileInfo(), kInfo);
    EXPECT_TRUE(TimerArmed(relay) || relay.IsDelivering()) << "the message stays pending";
  }
}

} // namespace
