// SPDX-License-Identifier: MIT
// The link to a real relay, started by activation on the test's private bus:
// what reaches the relay, in which order, and failures that come back as
// results.
#include "engine/mm_error_numbers.h"
#include "engine/relay_object.h"
#include "engine/system_calls.h"
#include "engine_test_support.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/exported_object.h"
#include "platform/automation/object.h"
#include "platform/automation/registration.h"
#include "platform/automation/text.h"
#include "tests/support/bus_probes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

using namespace engine_test;
using engine::CreateMemoryMappedFile;
using messages::ControlMessage;
using messages::ControlVerb;

// Upper limit in milliseconds for QTest::qWaitFor. The waits end as soon as their condition holds,
// so a long limit costs time just when something fails.
constexpr int kDeadline = 20000;

// A reader's callback: keeps every message that the relay delivers.
class RecordingCallback : public automation::ExportedObject {
  Q_OBJECT
public:
  // In order of arrival, duplicates included, so a test can compare the complete sequence.
  std::vector<std::u16string> received;
public slots:
  // Runs when the event loop handles a call from the bus, so a test has to wait in qWaitFor to see
  // anything arrive. A call that AdmitCall turns down leaves no entry.
  void ReceiveData(const QList<ushort> &message) {
    if (AdmitCall()) {
      received.push_back(automation::FromWire(message));
    }
  }
};

// Places the tests on both sides of the relay. What mm_ sends goes into the relay's MMFileInfo
// slot, where observer_ reads it back; once registered, callback_ gets it delivered as a reader
// would. Tests that kill the relay must release observer_ first and create it again if they still
// want to read the slot.
class RelayLinkTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetDefaultRequest(mm_);
    // Starts at -1 so that the 0 checked below must have been written by the call.
    std::int32_t error = -1;
    ASSERT_TRUE(mm_.OpenSendData(error)) << error;
    ASSERT_EQ(error, 0);
    // A second object of the relay's class sees the same message slot.
    observer_ = automation::Object::Create(messages::kTesselMessagesClass);
  }
  void TearDown() override {
    // The reference is empty until Register has exported the callback. It must be dropped through
    // observer_ while that is still linked, hence before the releases that follow.
    const bool registered = !callback_.Ref().IsEmpty();
    if (registered) {
      QVariantList args{QVariant::fromValue(callback_.Ref())};
      observer_.InvokeByRef("DropObjectReference", args);
    }
    observer_.Release();
    std::int32_t error = 0;
    mm_.CloseSendData(error);
    // Unregistered and unreferenced, the relay ends; the next test must not
    // meet it on its way out.
    if (registered) {
      EXPECT_TRUE(QTest::qWaitFor([] { return !RelayRunning(); }, kDeadline));
    }
    EngineTest::TearDown();
  }

  static QString RelayName() { return test_support::RelayBusName(); }
  static bool RelayRunning() { return test_support::RelayRunning(); }

  // The slot holds one message, the latest, so this shows what was sent last and not what came
  // before it.
  std::u16string Stored() {
    return qvariant_cast<std::u16string>(observer_.GetProperty("MMFileInfo"));
  }
  // Writes the slot past the engine. A sentinel put here and still found later proves that the
  // engine sent nothing in between.
  void Store(const std::u16string &message) {
    observer_.SetProperty("MMFileInfo", QVariant::fromValue(message));
  }
  testing::AssertionResult Register() {
    // Counts on across the tests of the process, so that callbacks are exported at
    // /engine_test/callback1, /engine_test/callback2 and so on, and no path is used twice.
    static int serial = 0;
    callback_.ExportAt(QStringLiteral("/engine_test/callback%1").arg(++serial));
    QVariantList args{QVariant::fromValue(callback_.Ref())};
    if (!observer_.InvokeByRef("AddObjectReference", args).toBool()) {
      return testing::AssertionFailure() << "the relay did not take the callback's reference";
    }
    return testing::AssertionSuccess();
  }
  // Waits until the callback has received this message as its latest one.
  bool Delivered(const std::u16string &message) {
    // Checks the last entry alone, so it has to be called after each send; if a further message
    // arrived first, the one waited for would be missed.
    return QTest::qWaitFor(
        [&] { return !callback_.received.empty() && callback_.received.back() == message; },
        kDeadline);
  }

  CreateMemoryMappedFile mm_;
  automation::Object observer_;
  RecordingCallback callback_;
};

TEST_F(RelayLinkTest, SendPassesTheTextUnchangedWithNulAndDel) {
  // The explicit length of 11 carries the embedded NULs into the string, which ends with the
  // second DEL. A conversion that stopped at a NUL would store an empty text.
  const std::u16string message(u"\0\x7f"
                               u"odd\0text\x7f\0",
                               11);
  std::u16string error = u"untouched";
  ASSERT_TRUE(mm_.SendDataMsgServer(message, error));
  EXPECT_EQ(error, u"untouched");
  EXPECT_EQ(Stored(), message);
}

TEST_F(RelayLinkTest, WriteAnnouncesNameSizesPaddedLengthAndRoundedOffset) {
  std::u16string permanent;
  const std::u16string name = u" " + UniqueMappingName() + u" ";
  std::u16string mmName = name;
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, mmName));
  std::u16string text = u"abcde";
  mm_.SetMapOffset(5);
  ASSERT_TRUE(mm_.WriteMMFile(text));
  // Five characters are announced as 8 and offset 5 as 8, both rounded up to a multiple of four.
  // The name is expected as it was passed in, with its blanks, not as OpenMMFile trimmed it in
  // mmName.
  EXPECT_EQ(Stored(), messages::InfoMessage(name, 131072, 65536, 65536, 8, 8));
  ASSERT_TRUE(mm_.CloseMMFile());
  EXPECT_EQ(Stored(), ControlMessage(ControlVerb::Close));
}

TEST_F(RelayLinkTest, RefusedRequestsAndReadsSendNothing) {
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  // Stored after the open, so anything the steps below sent would overwrite it.
  Store(u"sentinel");

  // Four characters more than the 65536 bytes of the view.
  std::u16string tooLong(65540, u'x');
  EXPECT_FALSE(mm_.WriteMMFile(tooLong));
  EXPECT_EQ(mm_.LastMMErrorNumber, engine::MMErrorNumber(1209));
  mm_.SetMapOffset(-8);
  std::u16string text = u"text";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_EQ(mm_.LastMMErrorNumber, engine::MMErrorNumber(1105));
  mm_.SetMapOffset(0);
  EXPECT_TRUE(mm_.ReadMMFile(text));
  std::u16string blank;
  // A blank name is refused before anything is created, so there is no clean-up and no CLOSE. An
  // open that fails later does announce one, as the next test shows.
  EXPECT_FALSE(mm_.OpenMMFile(2, permanent, blank));
  EXPECT_EQ(Stored(), u"sentinel");
  ASSERT_TRUE(mm_.CloseMMFile());
}

TEST_F(RelayLinkTest, AFailedOpenAnnouncesClose) {
  Store(u"sentinel");
  std::u16string permanent = U16(FreshDirectory() / "missing" / "f.dat");
  std::u16string name = UniqueMappingName();
  // This open gets as far as creating the file and fails there, so its clean-up runs and sends
  // CLOSE even though no mapping was ever announced.
  EXPECT_FALSE(mm_.OpenMMFile(0, permanent, name));
  EXPECT_EQ(mm_.LastMMErrorNumber, engine::MMErrorNumber(1206));
  EXPECT_EQ(Stored(), ControlMessage(ControlVerb::Close));
}

TEST_F(RelayLinkTest, AFailedWriteIsAnnouncedAfterItsClose) {
  const auto path = FreshDirectory() / "cut.dat";
  std::u16string permanent = U16(path);
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  // Takes the file away from under the open view, so the write has nothing behind its pages and
  // fails with 1102.
  std::filesystem::resize_file(path, 0);
  Store(u"sentinel");
  std::u16string text = u"abc";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_EQ(mm_.LastMMErrorNumber, engine::MMErrorNumber(1102));
  // The clean-up's CLOSE went first; the information message of the failed
  // write, with its padded length, follows it into the slot.
  EXPECT_EQ(Stored(), messages::InfoMessage(name, 131072, 65536, 65536, 4, 0));
}

// The longest information message the engine can build: the longest name it
// takes, and five numbers of the most characters a 32-bit value has.
TEST_F(RelayLinkTest, TheRelayTakesTheLongestMessageTheEngineCanBuild) {
  const std::u16string name(messages::kMaxAnnouncedNameLength, u' ');
  // The minimum, -2147483648, has 11 characters; the maximum has 10, as it needs no sign.
  constexpr std::int32_t kWidest = std::numeric_limits<std::int32_t>::min();
  const std::u16string longest =
      messages::InfoMessage(name, kWidest, kWidest, kWidest, kWidest, kWidest);
  EXPECT_EQ(longest.size(), messages::kMaxMessageLength);
  std::u16string error;
  EXPECT_TRUE(mm_.SendDataMsgServer(longest, error))
      << QString::fromStdU16String(error).toStdString();
  EXPECT_EQ(Stored(), longest);
}

TEST_F(RelayLinkTest, AReaderReceivesWriteAndCloseInOrder) {
  ASSERT_TRUE(Register());
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  std::u16string text = u"first";
  ASSERT_TRUE(mm_.WriteMMFile(text));
  const std::u16string first = messages::InfoMessage(name, 131072, 65536, 65536, 8, 0);
  // Waiting here before the second write ties each delivery to its own send, before the next
  // message replaces it in the slot.
  ASSERT_TRUE(Delivered(first));
  text = u"second!!";
  mm_.SetMapOffset(16);
  ASSERT_TRUE(mm_.WriteMMFile(text));
  const std::u16string second = messages::InfoMessage(name, 131072, 65536, 65536, 8, 16);
  ASSERT_TRUE(Delivered(second));
  ASSERT_TRUE(mm_.CloseMMFile());
  ASSERT_TRUE(Delivered(ControlMessage(ControlVerb::Close)));
  // Comparing the complete list also rules out duplicates and extra messages, which the waits on
  // the last entry would let pass.
  EXPECT_EQ(callback_.received,
            (std::vector<std::u16string>{first, second, ControlMessage(ControlVerb::Close)}));
}

TEST_F(RelayLinkTest, OnlyTheFirstFamilyWaitsOneSecondAfterAnnouncingAClose) {
  struct Family {
    std::int32_t id;
    bool pauses;
  };
  for (const Family family : {Family{1, true}, Family{2, false}}) {
    // Set before the open, so that the open and the close both run under the same family.
    engine::PlatformId = family.id;
    std::u16string permanent;
    std::u16string name = UniqueMappingName();
    ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
    // Created after the open to record the pauses of the close alone. It goes out of scope at the
    // end of each round, which takes the replacement out again.
    RecordedPauses recorded;
    ASSERT_TRUE(mm_.CloseMMFile());
    EXPECT_EQ(Stored(), ControlMessage(ControlVerb::Close));
    EXPECT_EQ(recorded.pauses,
              family.pauses ? std::vector<kernel32::DWORD>{1000} : std::vector<kernel32::DWORD>{})
        << "family " << family.id;
  }
}

TEST_F(RelayLinkTest, OpeningTheLinkAgainReplacesTheObject) {
  std::int32_t error = -1;
  ASSERT_TRUE(mm_.OpenSendData(error));
  EXPECT_EQ(error, 0);
  std::u16string sendError;
  EXPECT_TRUE(mm_.SendDataMsgServer(u"again", sendError));
  EXPECT_EQ(Stored(), u"again");
  // Every engine object of the program shares the one link.
  CreateMemoryMappedFile other;
  // This object never called OpenSendData itself; it sends over the link that mm_ opened.
  EXPECT_TRUE(other.SendDataMsgServer(u"from another object", sendError));
  EXPECT_EQ(Stored(), u"from another object");
}

TEST_F(RelayLinkTest, AfterCloseSendDataSendingFailsWithADescription) {
  std::int32_t error = -1;
  EXPECT_TRUE(mm_.CloseSendData(error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(engine::RelayObject().IsEmpty());
  std::u16string sendError;
  EXPECT_FALSE(mm_.SendDataMsgServer(u"lost", sendError));
  EXPECT_FALSE(sendError.empty());
  // Closing a link that is already closed counts as success, with error 0.
  EXPECT_TRUE(mm_.CloseSendData(error));
  EXPECT_EQ(error, 0);
}

// Ends the relay with SIGKILL, which gives it no chance to say goodbye, then waits until the bus
// no longer knows it, so that the next send cannot still meet the old process. A failed ASSERT in
// here leaves this function but not the test that called it.
void KillRelay() {
  const QDBusReply<uint> pid =
      QDBusConnection::sessionBus().interface()->servicePid(test_support::RelayBusName());
  ASSERT_TRUE(pid.isValid());
  ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGKILL), 0);
  ASSERT_TRUE(QTest::qWaitFor([] { return !test_support::RelayRunning(); }, kDeadline));
}

TEST_F(RelayLinkTest, ARelayThatWasKilledIsReplacedAtTheNextSend) {
  const pid_t first = test_support::RelayPid();
  // This object refers to the process about to be killed, so it is given up first and made anew
  // below, once a new relay runs.
  observer_.Release();
  KillRelay();

  std::u16string sendError;
  EXPECT_TRUE(mm_.SendDataMsgServer(u"found again", sendError))
      << QString::fromStdU16String(sendError).toStdString();
  EXPECT_TRUE(engine::LastSendOutcome().delivered);
  // The send noticed the loss, linked to a new relay and delivered the message there, in one call.
  // The different process id confirms that it is not the old relay.
  EXPECT_TRUE(engine::LastSendOutcome().linkedAgain);
  EXPECT_NE(test_support::RelayPid(), first);
  observer_ = automation::Object::Create(messages::kTesselMessagesClass);
  EXPECT_EQ(Stored(), u"found again");
}

TEST_F(RelayLinkTest, ARelayThatWasKilledAndCannotStartAgainMakesSendingFailWithADescription) {
  observer_.Release();
  // A per-user registration of a program that is gone shadows the relay of
  // the build, so no new relay starts.
  automation::RegisterServer(RelayName(), QDir::tempPath() + QStringLiteral("/gone/tessel_relay"));
  KillRelay();

  std::u16string sendError;
  EXPECT_FALSE(mm_.SendDataMsgServer(u"lost", sendError));
  // Withdrawn before the checks, so that the following tests can start the relay of the build
  // again whatever happens here.
  automation::UnregisterServer(RelayName());
  // The layer's own text for the number, not the bus's wording.
  EXPECT_EQ(sendError, u"The relay has gone, and no new one could be started: " +
                           engine::SystemErrorText(static_cast<kernel32::DWORD>(
                               automation::hresult::CO_E_SERVER_EXEC_FAILURE)));
  EXPECT_EQ(sendError.find(u"org.freedesktop.DBus"), std::u16string::npos);
  EXPECT_EQ(engine::LastSendOutcome().linkError, automation::hresult::CO_E_SERVER_EXEC_FAILURE);
  // The failed restart empties the shared link instead of keeping a reference to the dead relay.
  EXPECT_TRUE(engine::RelayObject().IsEmpty());
  // The engine goes on without its link: a close still releases everything.
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  EXPECT_TRUE(mm_.CloseMMFile());
}

} // namespace

#include "relay_link_test.moc"
