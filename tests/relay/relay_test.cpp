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

QString Str(std::string_view text) {
  return QString::fromLatin1(text.data(), text.size());
}

const QString kRelayName = Str(messages::kTesselMessagesClass.busName);
// Milliseconds allowed for one wait. A wait returns as soon as its condition holds, so the length
// costs time only when a test fails.
constexpr int kGenerous = 20000;

using test_support::ProcessEnded;
using test_support::RelayRunning;
using test_support::ToHex;

// Holds the relay for a few ticks and reports whether the condition stayed
// false all along: for the few checks that something does not happen.
bool StaysFalseForSomeTicks(const std::function<bool()> &condition) {
  // The wait runs the event loop, so callbacks in this process go on answering. A passing check
  // takes the full 1500 ms.
  return !QTest::qWaitFor(condition, 1500);
}

/// A relay_peer process and the lines it prints.
class Peer {
public:
  // Does not wait for the process to start; the first Expect does that. Errors of the peer go
  // straight to the test's own error output.
  explicit Peer(const QStringList &args) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(RELAY_PEER_PATH), args);
  }
  ~Peer() {
    process_.kill();
    process_.waitForFinished();
  }
  /// Waits for the next line that starts with prefix and returns the rest.
  QString Expect(const QString &prefix) {
    QString found;
    const bool ok = QTest::qWaitFor(
        [&] {
          // Lines that do not match are used up, so calls of Expect must follow the order in which
          // the peer prints. With the prefix "registered", the line "registered 1" gives "1".
          // Lines after the match stay buffered for the next call.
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
    // After a timeout the result is empty and the test goes on; the message shows every line read
    // so far, including those that earlier calls consumed.
    EXPECT_TRUE(ok) << "no line " << prefix.toStdString() << " from relay_peer; got "
                    << lines_.join(QStringLiteral(" | ")).toStdString();
    return found;
  }
  void Send(const QByteArray &line) { process_.write(line + '\n'); }
  // Returns only after the process has ended, so what follows meets a callback whose owner is
  // gone. The destructor may then kill again without effect.
  void Kill() {
    process_.kill();
    process_.waitForFinished();
  }

private:
  QProcess process_;
  QStringList lines_;
};

// Sets up two objects of one relay and one callback in this process. writer_ stores messages and
// flags, readerObject_ registers and drops the callback, and receiver_ records what the relay
// delivers. Checks wait in the event loop, since the relay's calls are answered there.
class RelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(RelayRunning()) << "an earlier test left the relay running";
    writer_ = Object::Create(messages::kTesselMessagesClass);
    readerObject_ = Object::Create(messages::kTesselMessagesClass);
    ASSERT_EQ(writer_.Ref().service, readerObject_.Ref().service) << "one relay serves all objects";
    callbackRef_ = receiver_.ExportAt(QStringLiteral("/test/Callback"));
    // Possible only once an object exists, since the relay's service is read from it. It has to be
    // repeated when another relay process takes over.
    receiver_.AcceptCallsOnlyFrom(writer_.Ref().service);
  }

  void TearDown() override {
    // The handlers capture locals of the test body, which no longer exist here, so they are
    // cleared before Add below can bring another delivery. Failures and refusals end for the same
    // reason: a message may still be pending.
    receiver_.onCall = nullptr;
    receiver_.onReceive = nullptr;
    receiver_.failWith.clear();
    refusing_.reset();
    // Empty when the test body has released it, as the test of the empty reference does after
    // dropping the form itself.
    if (!readerObject_.IsEmpty()) {
      // Take the callback back from whoever holds it, then give it up: the
      // hidden form is gone, and once every object is released the relay ends.
      EXPECT_TRUE(Add(callbackRef_));
      EXPECT_TRUE(Drop(callbackRef_));
    }
    writer_.Release();
    readerObject_.Release();
    EXPECT_TRUE(QTest::qWaitFor([] { return !RelayRunning(); }, kGenerous))
        << "the relay did not end after its last client let go";
  }

  void Store(const std::u16string &message) {
    writer_.SetProperty(Str(messages::members::kMMFileInfo), QVariant::fromValue(message));
  }
  std::u16string Stored() {
    return writer_.GetProperty(Str(messages::members::kMMFileInfo)).value<std::u16string>();
  }
  void SetFlag(std::string_view name, bool value) { writer_.SetProperty(Str(name), value); }
  bool Flag(std::string_view name) { return writer_.GetProperty(Str(name)).toBool(); }

  // The reference travels in a list that the call may write to; back receives what the list holds
  // afterwards.
  bool CallWithRef(std::string_view member, const ObjectRef &ref, ObjectRef *back = nullptr) {
    QVariantList args{QVariant::fromValue(ref)};
    const bool result = readerObject_.InvokeByRef(Str(member), args).toBool();
    if (back) {
      *back = args[0].value<ObjectRef>();
    }
    return result;
  }
  bool Add(const ObjectRef &ref) {
    return CallWithRef(messages::members::kAddObjectReference, ref);
  }
  bool Drop(const ObjectRef &ref) {
    return CallWithRef(messages::members::kDropObjectReference, ref);
  }

  // Waits for the number of messages, then compares the whole history since the test began, so
  // expected must list earlier deliveries too. A surplus message fails only if it has arrived by
  // then; an empty list does not wait at all.
  bool ReceivedExactly(const Messages &expected) {
    return QTest::qWaitFor([&] { return receiver_.received.size() >= expected.size(); },
                           kGenerous) &&
           receiver_.received == expected;
  }

  Object writer_;
  Object readerObject_;
  testing_support::Receiver receiver_;
  ObjectRef callbackRef_;
  // Refuses calls for as long as it exists. Held by pointer so that a test can end the refusal
  // midway with reset.
  std::unique_ptr<automation::RefuseIncomingCalls> refusing_;
};

const std::u16string kStart = messages::ControlMessage(messages::ControlVerb::Start);
const std::u16string kOpen = messages::ControlMessage(messages::ControlVerb::Open);
const std::u16string kClose = messages::ControlMessage(messages::ControlVerb::Close);
const std::u16string kEnd = messages::ControlMessage(messages::ControlVerb::End);
const std::u16string kInfo =
    messages::InfoMessage(u"Generic_MemMapped_File", 131072, 65536, 65536, 192, 0);

TEST_F(RelayTest, MessageStoredBeforeRegistrationIsDeliveredUnchanged) {
  Store(kInfo);
  EXPECT_EQ(Stored(), kInfo);
  ObjectRef back;
  ASSERT_TRUE(CallWithRef(messages::members::kAddObjectReference, callbackRef_, &back));
  EXPECT_EQ(back, callbackRef_) << "the reference comes back unchanged";
  EXPECT_TRUE(ReceivedExactly({kInfo}));
  EXPECT_EQ(Stored(), kInfo) << "reading gives the last message also after delivery";
  // Delivery of a second message shows that the first is no longer pending, although it could
  // still be read.
  Store(kOpen);
  EXPECT_TRUE(ReceivedExactly({kInfo, kOpen}));
}

TEST_F(RelayTest, WhileAFlagHoldsDeliveryOnlyTheLastMessageArrives) {
  EXPECT_FALSE(Flag(messages::members::kIsServer));
  EXPECT_TRUE(Flag(messages::members::kClientAutomagic));
  ASSERT_TRUE(Add(callbackRef_));
  struct Case {
    std::string_view flag;
    bool holding;
  };
  Messages expected;
  // The two flags hold delivery with opposite values, IsServer with true and ClientAutomagic with
  // false, so !holding releases either. After the first round the history is INFO, CLOSE; after
  // the second it is INFO, CLOSE, INFO, CLOSE.
  for (const Case c : {Case{messages::members::kIsServer, true},
                       Case{messages::members::kClientAutomagic, false}}) {
    SetFlag(c.flag, c.holding);
    EXPECT_EQ(Flag(c.flag), c.holding);
    // Messages stored while delivery is held are between the same two ticks.
    Store(kOpen);
    Store(kInfo);
    SetFlag(c.flag, !c.holding);
    expected.push_back(kInfo);
    EXPECT_TRUE(ReceivedExactly(expected)) << "only the second message is delivered";
    Store(kClose);
    expected.push_back(kClose);
    EXPECT_TRUE(ReceivedExactly(expected));
  }
}

TEST_F(RelayTest, SecondReaderReplacesTheFirst) {
  ASSERT_TRUE(Add(callbackRef_));
  Store(kStart);
  ASSERT_TRUE(ReceivedExactly({kStart}));

  Peer second({QStringLiteral("reader")});
  // Waiting here makes sure the replacement has happened; a message stored earlier could still go
  // to the first reader.
  EXPECT_EQ(second.Expect("registered"), "1");
  Store(kOpen);
  EXPECT_EQ(second.Expect("received"), ToHex(kOpen));
  EXPECT_FALSE(Drop(callbackRef_)) << "the first reader is no longer registered";
  Store(kInfo);
  EXPECT_EQ(second.Expect("received"), ToHex(kInfo));
  EXPECT_EQ(receiver_.received, Messages{kStart});

  // The peer drops its own callback, and the answer is awaited before the process is killed at the
  // end of the scope.
  second.Send("drop");
  EXPECT_EQ(second.Expect("dropped"), "1");
}

TEST_F(RelayTest, NoOneCanRegisterOrDropAnotherProgramsCallback) {
  ASSERT_TRUE(Add(callbackRef_));
  {
    // The reference is exactly the registered one; only the calling connection differs. The relay
    // must therefore judge by the caller and not by the arguments alone.
    Peer intruder({QStringLiteral("drop"), callbackRef_.service, callbackRef_.path});
    EXPECT_EQ(intruder.Expect("result"), "0");
  }
  {
    Peer intruder({QStringLiteral("add"), callbackRef_.service, callbackRef_.path});
    EXPECT_EQ(intruder.Expect("result"), "0");
  }
  // A reference that is not this connection's is refused here as well.
  EXPECT_FALSE(Add({QStringLiteral(":1.99999"), QStringLiteral("/elsewhere")}));
  EXPECT_FALSE(Add(ObjectRef{}));
  Store(kOpen);
  EXPECT_TRUE(ReceivedExactly({kOpen})) << "the registration stayed as it was";
}

TEST_F(RelayTest, DroppingAnObjectThatWasNeverRegisteredChangesNothing) {
  ASSERT_TRUE(Add(callbackRef_));
  // The service is the registered one and only the path differs, so both parts have to match.
  EXPECT_FALSE(Drop({callbackRef_.service, QStringLiteral("/test/NeverRegistered")}));
  EXPECT_FALSE(Drop(ObjectRef{})) << "the empty reference is not the registered one";
  Store(kOpen);
  EXPECT_TRUE(ReceivedExactly({kOpen}));
}

TEST_F(RelayTest, EmptyReferenceWhileNoneRegisteredDropsTheHiddenForm) {
  // The same call gives false while a callback is registered, as the test above shows.
  EXPECT_TRUE(Drop(ObjectRef{}));
  // With the form gone, the relay ends as soon as its clients let go.
  writer_.Release();
  readerObject_.Release();
  EXPECT_TRUE(QTest::qWaitFor([] { return !RelayRunning(); }, kGenerous));
}

TEST_F(RelayTest, NextRegistrationMakesTheFormAgainAndDeliversTheWaitingMessage) {
  ASSERT_TRUE(Add(callbackRef_));
  Store(kStart);
  ASSERT_TRUE(ReceivedExactly({kStart}));
  ASSERT_TRUE(Drop(callbackRef_));
  // With no callback registered, the second message replaces the first, so OPEN is missing from
  // the history below.
  Store(kOpen);
  Store(kInfo);
  ASSERT_TRUE(Add(callbackRef_));
  EXPECT_TRUE(ReceivedExactly({kStart, kInfo}));
}

TEST_F(RelayTest, RefusingCalleeGets21CallsInATickAndTheMessageLater) {
  refusing_ = std::make_unique<automation::RefuseIncomingCalls>();
  // After the first call no new tick may start; the retries of the tick that
  // is running go on, so every call that follows belongs to that tick.
  receiver_.onCall = [&] {
    // The flag is set from inside the first call, while the relay waits for its answer. Later
    // calls leave it alone.
    if (receiver_.calls == 1) {
      SetFlag(messages::members::kIsServer, true);
    }
  };
  Store(kInfo);
  ASSERT_TRUE(Add(callbackRef_));
  // 21 calls are the first attempt and 20 retries. The next check then waits for a 22nd that must
  // not come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver_.calls >= 21; }, kGenerous));
  EXPECT_TRUE(StaysFalseForSomeTicks([&] { return receiver_.calls > 21; }))
      << "the tick made " << receiver_.calls << " calls";
  EXPECT_EQ(Stored(), kInfo);

  receiver_.onCall = nullptr;
  // Refusal has to end before the flag lets ticks run again, or the next tick would be refused too
  // and the count of 22, 21 refused and one accepted, would not hold.
  refusing_.reset();
  SetFlag(messages::members::kIsServer, false);
  EXPECT_TRUE(ReceivedExactly({kInfo})) << "the refused message was not dropped";
  EXPECT_EQ(receiver_.calls, 22);
}

TEST_F(RelayTest, OtherFailureIsTriedOncePerTick) {
  receiver_.failWith = QStringLiteral("org.freedesktop.DBus.Error.Failed");
  // Every call sets the flag again, so no tick can follow the one that made it. Each round of the
  // loop thus sees a single tick, and clearing the flag at its end allows the next.
  receiver_.onCall = [&] { SetFlag(messages::members::kIsServer, true); };
  Store(kInfo);
  ASSERT_TRUE(Add(callbackRef_));
  for (int tick = 1; tick <= 2; ++tick) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver_.calls >= tick; }, kGenerous));
    EXPECT_TRUE(StaysFalseForSomeTicks([&] { return receiver_.calls > tick; }))
        << "a failed call was retried within its tick";
    SetFlag(messages::members::kIsServer, false);
  }
  receiver_.onCall = nullptr;
  receiver_.failWith.clear();
  EXPECT_TRUE(ReceivedExactly({kInfo}));
  // Two failed calls, one for each round, and the one that succeeded.
  EXPECT_EQ(receiver_.calls, 3);
}

TEST_F(RelayTest, ReaderUnregistersFromInsideTheDeliveryOfEnd) {
  bool dropped = false;
  receiver_.onReceive = [&](const std::u16string &message) {
    // The handler is still in place when START arrives later; without this condition it would drop
    // the new registration as well.
    if (message == kEnd) {
      dropped = Drop(callbackRef_);
    }
  };
  ASSERT_TRUE(Add(callbackRef_));
  Store(kEnd);
  ASSERT_TRUE(ReceivedExactly({kEnd}));
  EXPECT_TRUE(dropped);
  // The tick that delivered END finished: END is not pending any more, so the
  // next registration receives only what is stored after it.
  ASSERT_TRUE(Add(callbackRef_));
  Store(kStart);
  EXPECT_TRUE(ReceivedExactly({kEnd, kStart}));
}

TEST_F(RelayTest, MessageStoredDuringADeliveryStaysPending) {
  receiver_.onReceive = [&](const std::u16string &message) {
    // Only OPEN triggers the store. Storing on every message would make each delivery cause
    // another without end. When the call for OPEN returns, the relay must not clear the newer
    // message along with it.
    if (message == kOpen) {
      Store(kInfo); // nested, while the relay waits for this call
    }
  };
  ASSERT_TRUE(Add(callbackRef_));
  Store(kOpen);
  EXPECT_TRUE(ReceivedExactly({kOpen, kInfo}));
}

TEST_F(RelayTest, ReaderThatDiedIsReplacedByTheNextRegistration) {
  {
    Peer dead({QStringLiteral("reader")});
    ASSERT_EQ(dead.Expect("registered"), "1");
    // The reader dies without unregistering, and before anything is stored, so it cannot have
    // taken the message.
    dead.Kill();
  }
  Store(kInfo);
  // Ticks fail against the dead callback and keep the message.
  ASSERT_TRUE(Add(callbackRef_));
  EXPECT_TRUE(ReceivedExactly({kInfo}));
}

TEST_F(RelayTest, RelayWithItsHiddenFormKeepsRunningWithoutClients) {
  const QString relayService = writer_.Ref().service;
  writer_.Release();
  readerObject_.Release();
  Object ping = Object::Bind({relayService, QStringLiteral("/")},
                             QStringLiteral("org.freedesktop.DBus.Peer"));
  // Ten round trips give a relay that was about to end time to do so, without creating an object
  // that would hold it.
  for (int i = 0; i < 10; ++i) {
    ping.Invoke(QStringLiteral("Ping"));
  }
  // Both objects are needed again for TearDown: it skips the drop when readerObject_ is empty, and
  // the hidden form would then keep the relay running into the next test.
  readerObject_ = Object::Create(messages::kTesselMessagesClass);
  writer_ = Object::Create(messages::kTesselMessagesClass);
  EXPECT_EQ(readerObject_.Ref().service, relayService) << "the same relay process serves";
}

TEST_F(RelayTest, ClientArrivingWhileTheRelayEndsGetsAWorkingObject) {
  // Each round lets the relay go idle and asks for a new object at once: the
  // request reaches either the old relay before it gave up its name or a fresh
  // one, and the object works in both cases.
  for (int round = 0; round < 10; ++round) {
    // Registering and dropping removes the hidden form, so the two releases below are enough to
    // let the relay end.
    ASSERT_TRUE(Add(callbackRef_));
    ASSERT_TRUE(Drop(callbackRef_));
    writer_.Release();
    readerObject_.Release();
    writer_ = Object::Create(messages::kTesselMessagesClass);
    readerObject_ = Object::Create(messages::kTesselMessagesClass);
    // The round number makes each message different, so a value left from an earlier round cannot
    // pass for the new one.
    const std::u16string message = messages::InfoMessage(u"round", round, 0, 0, 0, 0);
    Store(message);
    EXPECT_EQ(Stored(), message) << "round " << round;
    // A fresh relay may call from another service than the one accepted so far, and a later
    // registration can bring it to deliver the stored message.
    receiver_.AcceptCallsOnlyFrom(readerObject_.Ref().service);
  }
}

TEST_F(RelayTest, GenericClientIntrospectsAndWritesMMFileInfo) {
  QProcess busctl;
  busctl.start(QStringLiteral("busctl"), {"--user", "introspect", kRelayName, writer_.Ref().path,
                                          Str(messages::kTesselMessagesClass.interfaceName)});
  ASSERT_TRUE(busctl.waitForFinished(kGenerous));
  const QString description = QString::fromUtf8(busctl.readAllStandardOutput());
  for (const char *member : {".AddObjectReference", ".DropObjectReference", ".MMFileInfo",
                             ".IsServer", ".ClientAutomagic"}) {
    EXPECT_TRUE(description.contains(QLatin1String(member))) << member << "\n"
                                                             << description.toStdString();
  }
  // The D-Bus signatures of the two argument kinds: a structure of string and object path for a
  // reference, an array of unsigned 16-bit integers for a message.
  EXPECT_TRUE(description.contains(QLatin1String("(so)")));
  EXPECT_TRUE(description.contains(QLatin1String("aq")));

  // NUL, DEL, "OPEN" as six 16-bit units.
  busctl.setArguments({"--user", "set-property", kRelayName, writer_.Ref().path,
                       Str(messages::kTesselMessagesClass.interfaceName), "MMFileInfo", "aq", "6",
                       "0", "127", "79", "80", "69", "78"});
  // Starts the same program again with the new arguments. In these, the 6 after "aq" is the
  // element count that busctl expects ahead of the values.
  busctl.start();
  ASSERT_TRUE(busctl.waitForFinished(kGenerous));
  EXPECT_EQ(busctl.exitCode(), 0) << busctl.readAllStandardError().toStdString();
  EXPECT_EQ(Stored(), kOpen);
  ASSERT_TRUE(Add(callbackRef_));
  EXPECT_TRUE(ReceivedExactly({kOpen}));
}

// Works without the fixture, because it kills a bus and must not take away the one that the other
// tests share.
TEST(RelayLifetime, RelayEndsWhenItsBusGoesAway) {
  QProcess bus;
  // The address is printed to standard output, where it is read below. Without forking, the
  // process held here is the daemon itself, so killing it really ends the bus.
  bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + qEnvironmentVariable("TESSEL_BUILD_DIR") +
                 QStringLiteral("/test-session.conf"),
             "--print-address=1", "--nofork"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, kGenerous));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();

  QProcess holder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set for the holder alone; this process stays on its own bus. The relay is activated on the new
  // one when the holder creates its object.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  holder.setProcessEnvironment(env);
  holder.start(QStringLiteral(RELAY_PEER_PATH), {QStringLiteral("hold")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine(); }, kGenerous));
  const QString line = QString::fromUtf8(holder.readLine()).trimmed();
  ASSERT_TRUE(line.startsWith(QLatin1String("relay-pid "))) << line.toStdString();
  // The prefix "relay-pid " has 10 characters, so "relay-pid 4321" gives 4321. Text that is not a
  // number gives 0, which the next check catches.
  const pid_t relayPid = line.mid(10).toInt();
  ASSERT_GT(relayPid, 0);

  bus.kill();
  bus.waitForFinished();
  const auto gone = [relayPid] { return ProcessEnded(relayPid); };
  EXPECT_TRUE(QTest::qWaitFor(gone, kGenerous)) << "the relay outlived its bus";
  // Killed only after the check, so the relay's end is not brought about by the test taking its
  // client away.
  holder.kill();
  holder.waitForFinished();
}

} // namespace
