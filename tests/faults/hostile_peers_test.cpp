// SPDX-License-Identifier: MIT
// Hostile peers and malformed messages against a real reader window that is
// registered with the real relay: foreign clients calling where only the
// relay may, registering or dropping what is not theirs, and messages no
// writer would send.
#include "desktop/startup.h"
#include "fault_support.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/class_server.h"
#include "platform/automation/error.h"
#include "platform/forms/app_title.h"
#include "platform/forms/status_bar.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"
#include "reader/self_registration.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <random>

// Failures show the texts, not their 16-bit units.
void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

using faults::kDeadlineMs;
using faults::Peer;
using faults::ToHex;

class ReaderUnderAttack : public testing::Test {
protected:
  void SetUp() override {
    // The reader's own class, served by this process as tessel_reader serves
    // it, for the whole run (the name stays this connection's).
    static const std::unique_ptr<automation::ClassServer> kServer = reader::ServeTesselClient();
    ASSERT_TRUE(kServer);
    forms::SetAppTitle(desktop::kReaderAppTitle);
    ASSERT_TRUE(writer_.Started());
    ASSERT_EQ(writer_.Command("connect"), "ok");
    window_ = std::make_unique<reader::frmMemoryMappedFile>(link_);
    window_->Load();
    window_->show();
    ASSERT_TRUE(link_.CallbackActive);
    Sync(u"LOADED");
    // A real mapping behind the messages, so that reads meet a real view.
    ASSERT_EQ(writer_.Command("open 2 " + ToHex(u"Shared") + " 128 0 64"), "ok");
    ASSERT_EQ(writer_.Command("write " + ToHex(u"Hello")), "ok");
    ASSERT_TRUE(WaitForInfo("Successfully read memory-mapped file"));
    ASSERT_EQ(window_->txtMMFile()->toPlainText(), "\"Hello   \"");
  }
  void TearDown() override { window_.reset(); }

  QString Status() const { return window_->stsbarReadTessel()->PanelByKey("Panel2")->text(); }
  bool WaitForInfo(const QString &text) {
    return QTest::qWaitFor([&] { return window_->lblInfo()->text() == text; }, kDeadlineMs);
  }
  // A message that matches no verb; once it shows, everything before it was handled.
  void Sync(const char16_t *tag) {
    ASSERT_EQ(writer_.Send(messages::ControlMessage(tag)), "ok");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Status() == "Message received: Error, could not read: " + QString::fromUtf16(tag);
        },
        kDeadlineMs))
        << Status().toStdString();
  }
  QStringList Values() const {
    return {window_->lblNameMMFile()->text(),  window_->lblFileSize()->text(),
            window_->lblStartRegion()->text(), window_->lblBytesToMap()->text(),
            window_->lblBytesToRead()->text(), window_->lblOffsetMappedBytes()->text()};
  }
  // Sends an information message and waits until the window has handled it:
  // a message stored before the last one is delivered would replace it, so
  // each waits for the status line that only it can bring.
  void Deliver(const std::u16string &message) {
    Sync(u"BEFORE");
    ASSERT_EQ(writer_.Send(message), "ok");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Status() == "Message received: See info in labels above..."; }, kDeadlineMs));
  }

  Peer writer_{"writer"};
  reader::CallbackLink link_;
  std::unique_ptr<reader::frmMemoryMappedFile> window_;
};

// The reader's own texts on the second panel, for what no message says.
const QString kRelayGone = "Message server gone: no messages until it is back.";
const QString kReplaced = "Another reader took over the message server: no messages here.";
const QString kSlotTakenBack = "The reader that took over let go: registered again.";

QString Answer(std::int32_t number) {
  return QStringLiteral("error %1").arg(number);
}

// Descriptors of this process that hold a mapping of the namespace (its
// handles and views; earlier windows of this run keep theirs, as designed).
int MappingDescriptors() {
  const QDir fds("/proc/self/fd");
  int held = 0;
  for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
    if (QFileInfo(fds.filePath(fd)).symLinkTarget().startsWith(faults::NamespaceDir())) {
      ++held;
    }
  }
  return held;
}

std::u16string Info(std::initializer_list<std::u16string_view> fields) {
  std::u16string message;
  bool first = true;
  for (std::u16string_view field : fields) {
    if (!first) {
      message += u'\0';
    }
    message += field;
    first = false;
  }
  return message;
}

TEST_F(ReaderUnderAttack, AForeignCallOfReceiveDataIsRefusedAndChangesNothing) {
  const QString status = Status();
  const QStringList values = Values();
  const QString callback = link_.callbackReference.service + " " + link_.callbackReference.path;
  const QString answer = writer_.Command(
      "call " + callback + " " + ToHex(messages::ControlMessage(messages::ControlVerb::Close)));
  EXPECT_TRUE(answer.startsWith("error ")) << answer.toStdString();
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(Values(), values);
  EXPECT_TRUE(window_->MappingOpen());
}

TEST_F(ReaderUnderAttack, ForeignRegistrationsAndDropsAreRefusedAndDeliveryGoesOn) {
  // Registering or dropping the window's callback from another connection.
  const QString callback = link_.callbackReference.service + " " + link_.callbackReference.path;
  Peer other("writer");
  EXPECT_EQ(other.Command("add " + callback), "result 0");
  EXPECT_EQ(other.Command("drop " + callback), "result 0");
  // An object of a third connection: the relay's own name.
  EXPECT_EQ(other.Command("add " + link_.RelayObject.Ref().service + " /"), "result 0");
  Sync(u"STILL-DELIVERED");
  EXPECT_TRUE(link_.CallbackActive);
}

TEST_F(ReaderUnderAttack, MalformedMessagesNeitherCrashNorReadOutsideTheView) {
  const QStringList good = Values();
  ASSERT_EQ(good, QStringList({"Shared", "128", "0", "64", "8", "0"}));

  struct Case {
    const char *label;
    std::u16string message;
    QStringList values; // empty: keep what the last good message showed
  };
  const std::u16string huge = u"2147483647";
  std::vector<Case> cases = {
      {"NotNumbers", Info({u"Shared", u"abc", u"1.5", u"0x10", u"eight", u"--4"}), {}},
      {"Beyond32Bits",
       Info({u"Shared", u"4294967296", u"-2147483649", u"99999999999", u"18446744073709551616",
             u"2147483648"}),
       {}},
      {"NegativeSizes",
       Info({u"Shared", u"-131072", u"-65536", u"-65536", u"-8", u"-4"}),
       {"Shared", "-128", "-1", "-64", "-8", "-4"}},
      {"HugeLengthAndOffset",
       Info({u"Shared", u"131072", u"0", u"65536", huge, huge}),
       {"Shared", "128", "0", "64", "2147483647", "2147483647"}},
      {"LengthPastTheView",
       Info({u"Shared", u"131072", u"0", u"65536", u"65536", u"4"}),
       {"Shared", "128", "0", "64", "65536", "4"}},
      {"NoSuchMapping",
       Info({u"Nobody", u"131072", u"0", u"65536", u"8", u"0"}),
       {"Nobody", "128", "0", "64", "8", "0"}},
  };
  std::mt19937 random(9);
  std::u16string noise;
  for (int i = 0; i < 512; ++i) {
    noise.push_back(static_cast<char16_t>(random() % 8 == 0 ? 0 : random() & 0xFFFF));
  }
  cases.push_back({"RandomUnits", noise, {}});
  // The longest text the relay stores (a longer one is refused on its way in).
  cases.push_back({"LongestStoredText", std::u16string(messages::kMaxMessageLength, u'x'), {}});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Start each case from the good message, so "kept" means kept from it.
    Deliver(Info({u"Shared", u"131072", u"0", u"65536", u"8", u"0"}));
    ASSERT_EQ(Values(), good);
    Deliver(c.message);
    if (!c.values.isEmpty()) {
      EXPECT_EQ(Values(), c.values);
    } else if (std::string(c.label) != "RandomUnits") {
      EXPECT_EQ(Values(), good);
    }
    // Whatever the reading made of it, no text from outside the view is shown:
    // the text box holds the writer's padded text or nothing.
    const QString shown = window_->txtMMFile()->toPlainText();
    EXPECT_TRUE(shown.isEmpty() || shown == "\"Hello   \"" || shown.size() <= 65536 + 2)
        << shown.left(80).toStdString();
  }
  // A reading past the end of the view is refused by the class with its error line.
  Deliver(Info({u"Shared", u"131072", u"0", u"65536", u"65536", u"4"}));
  EXPECT_TRUE(window_->lblInfo()->text().startsWith("Error #"))
      << window_->lblInfo()->text().toStdString();
  // The window still works for a good message after all of them.
  Deliver(Info({u"Shared", u"131072", u"0", u"65536", u"8", u"0"}));
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "\"Hello   \"");
  EXPECT_EQ(window_->lblInfo()->text(), "Successfully read memory-mapped file");
}

TEST_F(ReaderUnderAttack, AKilledRelayIsShownAndTheReaderRegistersWithTheNextOneByItself) {
  const pid_t first = faults::RelayPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == kRelayGone; }, kDeadlineMs))
      << Status().toStdString();
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "\"Hello   \"") << "what was read stays shown";

  // The writer's next link starts a new relay; the reader registers with it
  // and shows the next write.
  ASSERT_EQ(writer_.Command("connect"), "ok");
  EXPECT_NE(faults::RelayPid(), first);
  ASSERT_EQ(writer_.Command("write " + ToHex(u"World")), "ok");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->txtMMFile()->toPlainText() == "\"World   \""; },
                              kDeadlineMs))
      << window_->txtMMFile()->toPlainText().toStdString();
  EXPECT_EQ(window_->lblInfo()->text(), "Successfully read memory-mapped file");
  EXPECT_TRUE(link_.CallbackActive);
}

// A peer may take the slot while it holds it (the relay keeps one callback),
// but once it lets go, however it does, the replaced reader registers again
// and is told of the next write.
TEST_F(ReaderUnderAttack, AReplacedReaderShowsItAndRegistersAgainOnceTheSlotIsLetGo) {
  struct Case {
    const char *label;
    const char *mode;
    std::function<void(Peer &)> replace;
    std::function<void(Peer &)> letGo;
  };
  const auto secondReader = [](Peer &peer) { ASSERT_EQ(peer.Command("register"), "register 1"); };
  const auto readerClass = [](Peer &peer) {
    // The reader's own class, served by this very process, registers another
    // callback.
    ASSERT_EQ(peer.Command("objects client 1"), "objects 1 0");
    ASSERT_EQ(peer.Command("clientregister"), "result 1");
  };
  const auto quit = [](Peer &peer) { ASSERT_EQ(peer.Command("quit"), "ok"); };
  const std::vector<Case> cases = {
      {"SecondReaderDropsItsCallback", "reader", secondReader,
       [](Peer &peer) { ASSERT_EQ(peer.Command("unregister"), "unregister 1"); }},
      {"SecondReaderLeavesTheBus", "reader", secondReader, quit},
      {"ReaderClassObjectReleased", "writer", readerClass,
       [](Peer &peer) { ASSERT_EQ(peer.Command("release"), "ok"); }},
      {"ReaderClassHolderLeavesTheBus", "writer", readerClass, quit},
  };
  int written = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a window of its own that holds the registration.
    window_.reset();
    window_ = std::make_unique<reader::frmMemoryMappedFile>(link_);
    window_->Load();
    ASSERT_TRUE(link_.CallbackActive);
    Sync(u"MINE");
    Peer other(c.mode);
    c.replace(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Status() == kReplaced; }, kDeadlineMs))
        << Status().toStdString();
    // The replacement is kept while it holds the slot: the relay has one
    // callback, and it is not ours.
    if (std::string(c.mode) == "reader") {
      ASSERT_EQ(writer_.Send(messages::ControlMessage(u"THEIRS")), "ok");
      EXPECT_TRUE(other.WaitForReceived(messages::ControlMessage(u"THEIRS")));
      EXPECT_EQ(Status(), kReplaced) << "the replaced window got the message too";
    }
    c.letGo(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Status() == kSlotTakenBack; }, kDeadlineMs))
        << Status().toStdString();
    const std::u16string text = u"Again" + std::u16string(1, u'0' + written++);
    ASSERT_EQ(writer_.Command("write " + ToHex(text)), "ok");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return window_->txtMMFile()->toPlainText() ==
                 "\"" + QString::fromStdU16String(text) + "  \"";
        },
        kDeadlineMs))
        << window_->txtMMFile()->toPlainText().toStdString();
    EXPECT_TRUE(link_.CallbackActive);
  }
}

// A reader replaced by another hears that its relay died, and once a relay is
// back it says again that it was replaced: the relay's return does not make
// it the one told.
TEST_F(ReaderUnderAttack, AReplacedReaderStillSaysSoAfterTheRelayCameBack) {
  Peer other("reader");
  ASSERT_EQ(other.Command("register"), "register 1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == kReplaced; }, kDeadlineMs));
  const pid_t first = faults::RelayPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == kRelayGone; }, kDeadlineMs))
      << Status().toStdString();
  ASSERT_EQ(writer_.Command("connect"), "ok");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Status() == kReplaced; }, kDeadlineMs))
      << Status().toStdString();
  ASSERT_EQ(other.Command("quit"), "ok");
}

// A relay that is ending has given up its name but still serves a creation
// that was on its way to it; a reader that registered there would hear no
// writer again, since every writer now reaches a fresh relay. The ending relay
// is stopped at the moment of the creation, as a loaded desktop may deschedule
// it.
TEST_F(ReaderUnderAttack, AReaderThatReachedAnEndingRelayRegistersWithTheNextOne) {
  window_.reset();
  const pid_t ending = faults::RelayPid();
  ASSERT_GT(ending, 0);
  ASSERT_EQ(::kill(ending, SIGSTOP), 0);
  // Its last client leaves while it cannot see it; the reader's creation is
  // queued behind that news.
  ASSERT_TRUE(writer_.Kill());
  QTimer::singleShot(300, [ending] { ::kill(ending, SIGCONT); });
  window_ = std::make_unique<reader::frmMemoryMappedFile>(link_);
  window_->Load();
  ASSERT_TRUE(window_->IsLoaded());

  Peer next("writer");
  ASSERT_EQ(next.Command("connect"), "ok");
  ASSERT_EQ(next.Command("open 2 " + ToHex(u"Shared") + " 128 0 64"), "ok");
  ASSERT_EQ(next.Command("write " + ToHex(u"Later")), "ok");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->txtMMFile()->toPlainText() == "\"Later   \""; },
                              kDeadlineMs))
      << window_->txtMMFile()->toPlainText().toStdString() << " / " << Status().toStdString();
  EXPECT_TRUE(link_.CallbackActive);
  ::kill(ending, SIGKILL);
}

TEST_F(ReaderUnderAttack, AReferenceToAPathItsCallerNeverExportedIsRefused) {
  Peer other("writer");
  const QString name = other.Command("whoami").mid(5);
  ASSERT_TRUE(name.startsWith(':')) << name.toStdString();
  EXPECT_EQ(other.Command("add " + name + " /nowhere"), "result 0");
  EXPECT_EQ(other.Command("add " + name + " /"), "result 0");
  Sync(u"STILL-MINE");
  EXPECT_TRUE(link_.CallbackActive);
}

TEST_F(ReaderUnderAttack, AnAnnouncedNameLongerThanAnyMappingNameIsRefusedBeforeAnythingShows) {
  const QStringList values = Values();
  const QString shown = window_->txtMMFile()->toPlainText();
  Sync(u"BEFORE");
  const std::u16string longName(260, u'n');
  ASSERT_EQ(writer_.Send(Info({longName, u"131072", u"0", u"65536", u"8", u"0"})), "ok");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Status() ==
               "Message received: Error, the mapping name is longer than 259 characters.";
      },
      kDeadlineMs))
      << Status().toStdString();
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), shown);
  EXPECT_TRUE(window_->MappingOpen());
  // 259 characters are a name like any other: shown, and looked for.
  Deliver(Info({std::u16string(259, u'n'), u"131072", u"0", u"65536", u"8", u"0"}));
  EXPECT_EQ(window_->lblNameMMFile()->text(), QString(259, 'n'));
  EXPECT_TRUE(window_->lblInfo()->text().startsWith("Error #-2147220292"))
      << window_->lblInfo()->text().toStdString();
}

TEST_F(ReaderUnderAttack, PropertyWritesOfTheWrongTypeAreRefusedNotConverted) {
  const QString mismatch = Answer(automation::hresult::DISP_E_TYPEMISMATCH);
  Peer other("writer");
  ASSERT_EQ(other.Command("objects relay 1"), "objects 1 0");
  struct Case {
    const char *command;
    QString answer;
  };
  const std::vector<Case> relayCases = {
      {"set IsServer s yes", mismatch},       {"set IsServer i 1", mismatch},
      {"set ClientAutomagic s no", mismatch}, {"set MMFileInfo au 0,127,79,80,69,78", mismatch},
      {"set MMFileInfo s OPEN", mismatch},    {"set IsServer b 0", "ok"},
      {"get IsServer", "value false"},        {"get ClientAutomagic", "value true"},
  };
  for (const Case &c : relayCases) {
    EXPECT_EQ(other.Command(c.command), c.answer) << c.command;
  }
  Sync(u"STILL-DELIVERED");

  Peer client("writer");
  ASSERT_EQ(client.Command("objects client 1"), "objects 1 0");
  const std::vector<Case> readerCases = {
      {"set MapOffset s 12", mismatch},
      {"set MapBytesToMap b 1", mismatch},
      {"set LastMMErrorNumber s -1", mismatch},
      {"set LastMMErrorSource i 5", mismatch},
      {"set MapOffset i 12", "ok"},
      {"set LastMMErrorSource s x", "ok"},
      {"get LastMMErrorSource", "value x"},
  };
  for (const Case &c : readerCases) {
    EXPECT_EQ(client.Command(c.command), c.answer) << c.command;
  }
  EXPECT_TRUE(client.Command("get MapOffset").startsWith("error ")) << "the sizes stay write-only";
}

TEST_F(ReaderUnderAttack, AMessageLongerThanAnyWriterSendsIsRefusedByTheRelay) {
  Peer other("writer");
  ASSERT_EQ(other.Command("objects relay 1"), "objects 1 0");
  const std::u16string longest(messages::kMaxMessageLength, u'x');
  EXPECT_EQ(other.Command("set MMFileInfo aq " + ToHex(longest + u'x')),
            Answer(automation::hresult::E_INVALIDARG));
  EXPECT_EQ(other.Command("set MMFileInfo aq " + ToHex(std::u16string(1 << 20, u'x'))),
            Answer(automation::hresult::E_INVALIDARG));
  // The refused message did not replace the one stored.
  EXPECT_EQ(other.Command("get MMFileInfo"),
            "value " + ToHex(Info({u"Shared", u"131072", u"0", u"65536", u"8", u"0"})));
  EXPECT_EQ(other.Command("set MMFileInfo aq " + ToHex(longest)), "ok");
  EXPECT_EQ(writer_.Send(std::u16string(messages::kMaxMessageLength + 1, u'x')).left(5), "fail ");
}

TEST_F(ReaderUnderAttack, OneClientsObjectsAreCappedInTheRelayAndInTheReadersClassServer) {
  const QString refused = QString::number(automation::hresult::E_OUTOFMEMORY);
  for (const char *kind : {"relay", "client"}) {
    SCOPED_TRACE(kind);
    Peer greedy("writer");
    EXPECT_EQ(greedy.Command(QStringLiteral("objects %1 1000").arg(kind)),
              QStringLiteral("objects %1 %2").arg(automation::kMaxObjectsPerClient).arg(refused));
    // Another client is served as before.
    Peer modest("writer");
    EXPECT_EQ(modest.Command(QStringLiteral("objects %1 2").arg(kind)), "objects 2 0");
    // Released objects make room again.
    ASSERT_EQ(greedy.Command("release"), "ok");
    EXPECT_EQ(greedy.Command(QStringLiteral("objects %1 1").arg(kind)), "objects 1 0");
  }
  Sync(u"STILL-DELIVERED");
}

TEST_F(ReaderUnderAttack, DroppedObjectsOfTheReadersClassReleaseTheirViewsAndHandles) {
  const int before = MappingDescriptors();
  for (const char *ending : {"release", "kill"}) {
    SCOPED_TRACE(ending);
    Peer client("writer");
    ASSERT_EQ(client.Command("objects client 50"), "objects 50 0");
    ASSERT_EQ(client.Command("clientopen " + ToHex(u"Shared")), "opened 50");
    EXPECT_GE(MappingDescriptors(), before + 50);
    if (std::string(ending) == "release") {
      ASSERT_EQ(client.Command("release"), "ok");
    } else {
      ASSERT_TRUE(client.Kill());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return MappingDescriptors() <= before; }, kDeadlineMs))
        << MappingDescriptors() << " descriptors, " << before << " before";
  }
}

} // namespace
