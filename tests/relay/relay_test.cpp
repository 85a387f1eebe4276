// SPDX-License-Identifier: MIT
// tessel_relay as its clients see it: started by activation on this test's
// private bus, driven by a writer object and callbacks exported by this
// process and by relay_peer processes. Every test starts with no relay
// running and ends by unregistering and releasing everything, after which the
// relay must end.
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/class_id.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/call_gate/call_gate.h"
#include "tests/support/bus_probes.h"
#include "tests/support/proc_probes.h"
#include "tests/support/receiver.h"
#include "tests/support/wire_hex.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using automation::Object;
using automation::ObjectRef;
using Messages = std::vector<std::u16string>;

namespace {

QString str(std::string_view text) {
  return QString::fromLatin1(text.data(), text.size());
}

const QString kRelayName = str(messages::kTesselMessagesClass.busName);
constexpr int kGenerous = 20000;

using test_support::ProcessEnded;
using test_support::RelayRunning;
using test_support::ToHex;

// Holds the relay for a few ticks and reports whether the condition stayed
// false all along: for the few checks that something does not happen.
bool staysFalseForSomeTicks(const std::function<bool()> &condition) {
  return !QTest::qWaitFor(condition, 1500);
}

/// A relay_peer process and the lines it prints.
class Peer {
public:
  explicit Peer(const QStringList &args) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(RELAY_PEER_PATH), args);
  }
  ~Peer() {
    process_.kill();
    process_.waitForFinished();
  }
  /// Waits for the next line that starts with prefix and returns the rest.
  QString expect(const QString &prefix) {
    QString found;
    const bool ok = QTest::qWaitFor(
        [&] {
          while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            lines_.append(line);
            if (line.startsWith(prefix)) {
              found = line.mid(prefix.size()).trimmed();
              return true;
            }
          }
          return false;
        },
        kGenerous);
    EXPECT_TRUE(ok) << "no line " << prefix.toStdString() << " from relay_peer; got "
                    << lines_.join(QStringLiteral(" | ")).toStdString();
    return found;
  }
  void send(const QByteArray &line) { process_.write(line + '\n'); }
  void kill() {
    process_.kill();
    process_.waitForFinished();
  }

private:
  QProcess process_;
  QStringList lines_;
};

class RelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(RelayRunning()) << "an earlier test left the relay running";
    writer = Object::Create(messages::kTesselMessagesClass);
    readerObject = Object::Create(messages::kTesselMessagesClass);
    ASSERT_EQ(writer.Ref().service, readerObject.Ref().service) << "one relay serves all objects";
    callbackRef = receiver.ExportAt(QStringLiteral("/test/Callback"));
    receiver.AcceptCallsOnlyFrom(writer.Ref().service);
  }

  void TearDown() override {
    receiver.onCall = nullptr;
    receiver.onReceive = nullptr;
    receiver.failWith.clear();
    refusing.reset();
    if (!readerObject.IsEmpty()) {
      // Take the callback back from whoever holds it, then give it up: the
      // hidden form is gone, and once every object is released the relay ends.
      EXPECT_TRUE(add(callbackRef));
      EXPECT_TRUE(drop(callbackRef));
    }
    writer.Release();
    readerObject.Release();
    EXPECT_TRUE(QTest::qWaitFor([] { return !RelayRunning(); }, kGenerous))
        << "the relay did not end after its last client let go";
  }

  void store(const std::u16string &message) {
    writer.SetProperty(str(messages::members::kMMFileInfo), QVariant::fromValue(message));
  }
  std::u16string stored() {
    return writer.GetProperty(str(messages::members::kMMFileInfo)).value<std::u16string>();
  }
  void setFlag(std::string_view name, bool value) { writer.SetProperty(str(name), value); }
  bool flag(std::string_view name) { return writer.GetProperty(str(name)).toBool(); }

  bool callWithRef(std::string_view member, const ObjectRef &ref, ObjectRef *back = nullptr) {
    QVariantList args{QVariant::fromValue(ref)};
    const bool result = readerObject.InvokeByRef(str(member), args).toBool();
    if (back) {
      *back = args[0].value<ObjectRef>();
    }
    return result;
  }
  bool add(const ObjectRef &ref) {
    return callWithRef(messages::members::kAddObjectReference, ref);
  }
  bool drop(const ObjectRef &ref) {
    return callWithRef(messages::members::kDropObjectReference, ref);
  }

  bool receivedExactly(const Messages &expected) {
    return QTest::qWaitFor([&] { return receiver.received.size() >= expected.size(); },
                           kGenerous) &&
           receiver.received == expected;
  }

  Object writer;
  Object readerObject;
  testing_support::Receiver receiver;
  ObjectRef callbackRef;
  std::unique_ptr<automation::RefuseIncomingCalls> refusing;
};

const std::u16string kStart = messages::ControlMessage(messages::ControlVerb::Start);
const std::u16string kOpen = messages::ControlMessage(messages::ControlVerb::Open);
const std::u16string kClose = messages::ControlMessage(messages::ControlVerb::Close);
const std::u16string kEnd = messages::ControlMessage(messages::ControlVerb::End);
const std::u16string kInfo =
    messages::InfoMessage(u"Generic_MemMapped_File", 131072, 65536, 65536, 192, 0);

TEST_F(RelayTest, MessageStoredBeforeRegistrationIsDeliveredUnchanged) {
  store(kInfo);
  EXPECT_EQ(stored(), kInfo);
  ObjectRef back;
  ASSERT_TRUE(callWithRef(messages::members::kAddObjectReference, callbackRef, &back));
  EXPECT_EQ(back, callbackRef) << "the reference comes back unchanged";
  EXPECT_TRUE(receivedExactly({kInfo}));
  EXPECT_EQ(stored(), kInfo) << "reading gives the last message also after delivery";
  store(kOpen);
  EXPECT_TRUE(receivedExactly({kInfo, kOpen}));
}

TEST_F(RelayTest, WhileAFlagHoldsDeliveryOnlyTheLastMessageArrives) {
  EXPECT_FALSE(flag(messages::members::kIsServer));
  EXPECT_TRUE(flag(messages::members::kClientAutomagic));
  ASSERT_TRUE(add(callbackRef));
  struct Case {
    std::string_view flag;
    bool holding;
  };
  Messages expected;
  for (const Case c : {Case{messages::members::kIsServer, true},
                       Case{messages::members::kClientAutomagic, false}}) {
    setFlag(c.flag, c.holding);
    EXPECT_EQ(flag(c.flag), c.holding);
    // Messages stored while delivery is held are between the same two ticks.
    store(kOpen);
    store(kInfo);
    setFlag(c.flag, !c.holding);
    expected.push_back(kInfo);
    EXPECT_TRUE(receivedExactly(expected)) << "only the second message is delivered";
    store(kClose);
    expected.push_back(kClose);
    EXPECT_TRUE(receivedExactly(expected));
  }
}

TEST_F(RelayTest, SecondReaderReplacesTheFirst) {
  ASSERT_TRUE(add(callbackRef));
  store(kStart);
  ASSERT_TRUE(receivedExactly({kStart}));

  Peer second({QStringLiteral("reader")});
  EXPECT_EQ(second.expect("registered"), "1");
  store(kOpen);
  EXPECT_EQ(second.expect("received"), ToHex(kOpen));
  EXPECT_FALSE(drop(callbackRef)) << "the first reader is no longer registered";
  store(kInfo);
  EXPECT_EQ(second.expect("received"), ToHex(kInfo));
  EXPECT_EQ(receiver.received, Messages{kStart});

  second.send("drop");
  EXPECT_EQ(second.expect("dropped"), "1");
}

TEST_F(RelayTest, NoOneCanRegisterOrDropAnotherProgramsCallback) {
  ASSERT_TRUE(add(callbackRef));
  {
    Peer intruder({QStringLiteral("drop"), callbackRef.service, callbackRef.path});
    EXPECT_EQ(intruder.expect("result"), "0");
  }
  {
    Peer intruder({QStringLiteral("add"), callbackRef.service, callbackRef.path});
    EXPECT_EQ(intruder.expect("result"), "0");
  }
  // A reference that is not this connection's is refused here as well.
  EXPECT_FALSE(add({QStringLiteral(":1.99999"), QStringLiteral("/elsewhere")}));
  EXPECT_FALSE(add(ObjectRef{}));
  store(kOpen);
  EXPECT_TRUE(receivedExactly({kOpen})) << "the registration stayed as it was";
}

TEST_F(RelayTest, DroppingAnObjectThatWasNeverRegisteredChangesNothing) {
  ASSERT_TRUE(add(callbackRef));
  EXPECT_FALSE(drop({callbackRef.service, QStringLiteral("/test/NeverRegistered")}));
  EXPECT_FALSE(drop(ObjectRef{})) << "the empty reference is not the registered one";
  store(kOpen);
  EXPECT_TRUE(receivedExactly({kOpen}));
}

TEST_F(RelayTest, EmptyReferenceWhileNoneRegisteredDropsTheHiddenForm) {
  EXPECT_TRUE(drop(ObjectRef{}));
  // With the form gone, the relay ends as soon as its clients let go.
  writer.Release();
  readerObject.Release();
  EXPECT_TRUE(QTest::qWaitFor([] { return !RelayRunning(); }, kGenerous));
}

TEST_F(RelayTest, NextRegistrationMakesTheFormAgainAndDeliversTheWaitingMessage) {
  ASSERT_TRUE(add(callbackRef));
  store(kStart);
  ASSERT_TRUE(receivedExactly({kStart}));
  ASSERT_TRUE(drop(callbackRef));
  store(kOpen);
  store(kInfo);
  ASSERT_TRUE(add(callbackRef));
  EXPECT_TRUE(receivedExactly({kStart, kInfo}));
}

TEST_F(RelayTest, RefusingCalleeGets21CallsInATickAndTheMessageLater) {
  refusing = std::make_unique<automation::RefuseIncomingCalls>();
  // After the first call no new tick may start; the retries of the tick that
  // is running go on, so every call that follows belongs to that tick.
  receiver.onCall = [&] {
    if (receiver.calls == 1) {
      setFlag(messages::members::kIsServer, true);
    }
  };
  store(kInfo);
  ASSERT_TRUE(add(callbackRef));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.calls >= 21; }, kGenerous));
  EXPECT_TRUE(staysFalseForSomeTicks([&] { return receiver.calls > 21; }))
      << "the tick made " << receiver.calls << " calls";
  EXPECT_EQ(stored(), kInfo);

  receiver.onCall = nullptr;
  refusing.reset();
  setFlag(messages::members::kIsServer, false);
  EXPECT_TRUE(receivedExactly({kInfo})) << "the refused message was not dropped";
  EXPECT_EQ(receiver.calls, 22);
}

TEST_F(RelayTest, OtherFailureIsTriedOncePerTick) {
  receiver.failWith = QStringLiteral("org.freedesktop.DBus.Error.Failed");
  receiver.onCall = [&] { setFlag(messages::members::kIsServer, true); };
  store(kInfo);
  ASSERT_TRUE(add(callbackRef));
  for (int tick = 1; tick <= 2; ++tick) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.calls >= tick; }, kGenerous));
    EXPECT_TRUE(staysFalseForSomeTicks([&] { return receiver.calls > tick; }))
        << "a failed call was retried within its tick";
    setFlag(messages::members::kIsServer, false);
  }
  receiver.onCall = nullptr;
  receiver.failWith.clear();
  EXPECT_TRUE(receivedExactly({kInfo}));
  EXPECT_EQ(receiver.calls, 3);
}

TEST_F(RelayTest, ReaderUnregistersFromInsideTheDeliveryOfEnd) {
  bool dropped = false;
  receiver.onReceive = [&](const std::u16string &message) {
    if (message == kEnd) {
      dropped = drop(callbackRef);
    }
  };
  ASSERT_TRUE(add(callbackRef));
  store(kEnd);
  ASSERT_TRUE(receivedExactly({kEnd}));
  EXPECT_TRUE(dropped);
  // The tick that delivered END finished: END is not pending any more, so the
  // next registration receives only what is stored after it.
  ASSERT_TRUE(add(callbackRef));
  store(kStart);
  EXPECT_TRUE(receivedExactly({kEnd, kStart}));
}

TEST_F(RelayTest, MessageStoredDuringADeliveryStaysPending) {
  receiver.onReceive = [&](const std::u16string &message) {
    if (message == kOpen) {
      store(kInfo); // nested, while the relay waits for this call
    }
  };
  ASSERT_TRUE(add(callbackRef));
  store(kOpen);
  EXPECT_TRUE(receivedExactly({kOpen, kInfo}));
}

TEST_F(RelayTest, ReaderThatDiedIsReplacedByTheNextRegistration) {
  {
    Peer dead({QStringLiteral("reader")});
    ASSERT_EQ(dead.expect("registered"), "1");
    dead.kill();
  }
  store(kInfo);
  // Ticks fail against the dead callback and keep the message.
  ASSERT_TRUE(add(callbackRef));
  EXPECT_TRUE(receivedExactly({kInfo}));
}

TEST_F(RelayTest, RelayWithItsHiddenFormKeepsRunningWithoutClients) {
  const QString relayService = writer.Ref().service;
  writer.Release();
  readerObject.Release();
  Object ping = Object::Bind({relayService, QStringLiteral("/")},
                             QStringLiteral("org.freedesktop.DBus.Peer"));
  for (int i = 0; i < 10; ++i) {
    ping.Invoke(QStringLiteral("Ping"));
  }
  readerObject = Object::Create(messages::kTesselMessagesClass);
  writer = Object::Create(messages::kTesselMessagesClass);
  EXPECT_EQ(readerObject.Ref().service, relayService) << "the same relay process serves";
}

TEST_F(RelayTest, ClientArrivingWhileTheRelayEndsGetsAWorkingObject) {
  // Each round lets the relay go idle and asks for a new object at once: the
  // request reaches either the old relay before it gave up its name or a fresh
  // one, and the object works in both cases.
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(add(callbackRef));
    ASSERT_TRUE(drop(callbackRef));
    writer.Release();
    readerObject.Release();
    writer = Object::Create(messages::kTesselMessagesClass);
    readerObject = Object::Create(messages::kTesselMessagesClass);
    const std::u16string message = messages::InfoMessage(u"round", round, 0, 0, 0, 0);
    store(message);
    EXPECT_EQ(stored(), message) << "round " << round;
    receiver.AcceptCallsOnlyFrom(readerObject.Ref().service);
  }
}

TEST_F(RelayTest, GenericClientIntrospectsAndWritesMMFileInfo) {
  QProcess busctl;
  busctl.start(QStringLiteral("busctl"), {"--user", "introspect", kRelayName, writer.Ref().path,
                                          str(messages::kTesselMessagesClass.interfaceName)});
  ASSERT_TRUE(busctl.waitForFinished(kGenerous));
  const QString description = QString::fromUtf8(busctl.readAllStandardOutput());
  for (const char *member : {".AddObjectReference", ".DropObjectReference", ".MMFileInfo",
                             ".IsServer", ".ClientAutomagic"}) {
    EXPECT_TRUE(description.contains(QLatin1String(member))) << member << "\n"
                                                             << description.toStdString();
  }
  EXPECT_TRUE(description.contains(QLatin1String("(so)")));
  EXPECT_TRUE(description.contains(QLatin1String("aq")));

  // NUL, DEL, "OPEN" as six 16-bit units.
  busctl.setArguments({"--user", "set-property", kRelayName, writer.Ref().path,
                       str(messages::kTesselMessagesClass.interfaceName), "MMFileInfo", "aq", "6",
                       "0", "127", "79", "80", "69", "78"});
  busctl.start();
  ASSERT_TRUE(busctl.waitForFinished(kGenerous));
  EXPECT_EQ(busctl.exitCode(), 0) << busctl.readAllStandardError().toStdString();
  EXPECT_EQ(stored(), kOpen);
  ASSERT_TRUE(add(callbackRef));
  EXPECT_TRUE(receivedExactly({kOpen}));
}

TEST(RelayLifetime, RelayEndsWhenItsBusGoesAway) {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + qEnvironmentVariable("TESSEL_BUILD_DIR") +
                 QStringLiteral("/test-session.conf"),
             "--print-address=1", "--nofork"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, kGenerous));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();

  QProcess holder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  holder.setProcessEnvironment(env);
  holder.start(QStringLiteral(RELAY_PEER_PATH), {QStringLiteral("hold")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine(); }, kGenerous));
  const QString line = QString::fromUtf8(holder.readLine()).trimmed();
  ASSERT_TRUE(line.startsWith(QLatin1String("relay-pid "))) << line.toStdString();
  const pid_t relayPid = line.mid(10).toInt();
  ASSERT_GT(relayPid, 0);

  bus.kill();
  bus.waitForFinished();
  const auto gone = [relayPid] { return ProcessEnded(relayPid); };
  EXPECT_TRUE(QTest::qWaitFor(gone, kGenerous)) << "the relay outlived its bus";
  holder.kill();
  holder.waitForFinished();
}

} // namespace
