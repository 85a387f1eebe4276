// SPDX-License-Identifier: MIT
// The reader's window following a real writer through the real relay.
#include "engine/system_calls.h"
#include "platform/automation/call_timeout.h"
#include "platform/automation/error.h"
#include "reader/class_callback.h"
#include "tests/support/bus_probes.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <csignal>

namespace {

using reader_test::Hex;
using reader_test::PeerProcess;
using reader_test::ReaderWindowTest;
using test_support::ToHex;

// These texts differ by little more than the word "the", and that tells the steps apart. Closing
// an open mapping paints kClosedByClass and then kClosed; a close message with nothing open paints
// kClosed alone.
const QString kOpened = "Successfully opened memory-mapped file.";
const QString kRead = "Successfully read memory-mapped file";
const QString kClosedByClass = "Successfully closed memory-mapped file.";
const QString kClosed = "Successfully closed the memory-mapped file.";

TEST_F(ReaderWindowTest, ShowsWhatTheWriterWroteAndClosesWithIt) {
  WriterOpensShared();
  EXPECT_EQ(window_->lblInfo()->text(), "Successfully opened the memory-mapped file.");

  WriterWrites(u"Hello World");
  EXPECT_EQ(Status(), "Message received: See info in labels above...");
  // The labels show the file size and the view in K and the start as a region number. The eleven
  // characters of "Hello World" are announced as 12, the next multiple of four, which is why the
  // shown text ends in a space.
  EXPECT_EQ(Values(), (QStringList{"Shared", "128", "1", "64", "12", "8"}));
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "\"Hello World \"");
  EXPECT_EQ(painted_->texts, (QStringList{kOpened, kRead}));
  EXPECT_TRUE(window_->MappingOpen());

  painted_->texts.clear();
  ASSERT_EQ(writer_.Command("close"), "ok");
  ASSERT_TRUE(WaitForStatus("Memory-mapped file closing."));
  ASSERT_TRUE(WaitForPainted(2));
  EXPECT_EQ(painted_->texts, (QStringList{kClosedByClass, kClosed}));
  EXPECT_EQ(Values(), (QStringList{"", "", "", "", "", ""}));
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "");
  EXPECT_FALSE(window_->MappingOpen());
}

TEST_F(ReaderWindowTest, ShowsEachNulAsASpace) {
  WriterOpensShared();
  // The explicit length keeps the embedded NULs; without it the string would end at the first one
  // and hold just "A". The six characters are then announced as 8, so two more spaces follow the
  // C, and the two quotes make ten.
  const std::u16string text(u"A\0B\0\0C", 6);
  WriterWrites(text);
  EXPECT_EQ(window_->lblBytesToRead()->text(), "8");
  const QString shown = window_->txtMMFile()->toPlainText();
  EXPECT_EQ(shown, "\"A B  C  \"");
  EXPECT_EQ(shown.size(), 8 + 2);
}

// Big texts, with and without spaces, with CR LF and NULs: each is shown
// whole, and no paragraph of the box is longer than the box keeps (so only
// what is on screen is laid out). (Texts reach the writer's process as hex on
// its command line; the bench and the text box's own tests go up to 16 MiB.)
TEST_F(ReaderWindowTest, TextsOfAnySizeAreShownWhole) {
  // No OPEN message is sent here: the message that follows a write is enough for the reader to
  // open the mapping and read it.
  ASSERT_EQ(writer_.Command("open 2 " + Hex(u"Big") + " 32768 0 16448"), "ok");
  ASSERT_EQ(writer_.Command("offset 0"), "ok");
  struct Shape {
    const char *name;
    std::u16string pattern;
    std::size_t size;
  };
  // Each size is a multiple of four, so the announced length equals the text length and the
  // expected string needs no padding. The count of 20 in the third pattern takes in the NUL after
  // "and" and also the literal's own terminator.
  const Shape shapes[] = {
      {"2 MiB without spaces", u"abcdefghijklmnopqrstuvwxyz", 2 * 1024 * 1024},
      {"1 MiB of prose", u"Shared memory text, read by the reader. ", 1024 * 1024},
      {"1 MiB of lines with NULs", std::u16string(u"a line\r\nand\0 more\r\n", 20), 1024 * 1024},
      {"64 KiB of long lines with NULs",
       std::u16string(70, u'x') + u"\r\n" + std::u16string(45, u'y') + u'\0' +
           std::u16string(33, u'z') + u"\r\n\0",
       64 * 1024},
  };
  for (const Shape &shape : shapes) {
    std::u16string text(shape.size, u' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = shape.pattern[i % shape.pattern.size()];
    }
    // Each round ends with the same info text, so without this the wait below would succeed at
    // once on the result of the round before.
    window_->lblInfo()->clear();
    ASSERT_EQ(writer_.Command("write " + ToHex(text)), "ok") << shape.name;
    ASSERT_TRUE(WaitForInfo("Successfully read memory-mapped file")) << shape.name;
    QString expected = "\"" + QString::fromStdU16String(text) + "\"";
    expected.replace(QChar(u'\0'), QChar(u' '));
    expected.replace("\r\n", "\n");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of up to two million
    // characters.
    EXPECT_TRUE(window_->txtMMFile()->toPlainText() == expected) << shape.name;
    int longest = 0;
    for (QTextBlock b = window_->txtMMFile()->document()->begin(); b.isValid(); b = b.next()) {
      // QTextBlock::length counts the paragraph separator too, hence the minus one.
      longest = std::max(longest, b.length() - 1);
    }
    EXPECT_LE(longest, forms::LongTextBox::kBlockCharacters) << shape.name;
  }
}

TEST_F(ReaderWindowTest, AMappingThatDoesNotExistShowsTheOpenError) {
  // An info message carries its sizes in bytes: 131072 is shown as 128 K, 65536 as region 1 and as
  // 64 K. The labels keep these values even though the open then fails.
  ASSERT_EQ(writer_.Send(messages::InfoMessage(u"Nowhere", 131072, 65536, 65536, 12, 8)), "ok");
  ASSERT_TRUE(WaitForStatus("See info in labels above..."));
  ASSERT_TRUE(WaitForPainted(1));
  const QString expected =
      "Error #-2147220292, from CreateMemoryMappedFile.OpenAlreadyMappedFile.  "
      "Error calling OpenAlreadyMappedFile -- " +
      QString::fromStdU16String(engine::SystemErrorText(kernel32::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(window_->lblInfo()->text(), expected);
  EXPECT_EQ(painted_->texts, QStringList{expected}) << "no read after a failed open";
  EXPECT_EQ(Values(), (QStringList{"Nowhere", "128", "1", "64", "12", "8"}));
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "");
  EXPECT_FALSE(window_->MappingOpen());
}

TEST_F(ReaderWindowTest, CloseWithoutAnOpenMappingClosesNothing) {
  painted_->texts.clear();
  ASSERT_EQ(writer_.Send(messages::ControlMessage(messages::ControlVerb::Close)), "ok");
  ASSERT_TRUE(WaitForStatus("Memory-mapped file closing."));
  ASSERT_TRUE(WaitForPainted(1));
  // One painted text could still be the first of several. Once this later message has arrived the
  // close was handled completely, so the list compared below is final.
  Sync(u"AFTER");
  EXPECT_EQ(painted_->texts, QStringList{kClosed});
  EXPECT_FALSE(window_->MappingOpen());
}

TEST_F(ReaderWindowTest, AnInfoMessageWhileOpenClosesTheEarlierMappingFirst) {
  WriterOpensShared();
  WriterWrites(u"Hello World");
  // Moves the status bar away from "See info in labels above...", which the write left there;
  // otherwise the wait for that status after "xyz" would pass before the message arrived.
  Sync(u"BETWEEN");

  // A text without NULs that is no number changes no field: the same mapping
  // is read again, after the one still open was closed.
  painted_->texts.clear();
  ASSERT_EQ(writer_.Send(u"xyz"), "ok");
  ASSERT_TRUE(WaitForStatus("See info in labels above..."));
  ASSERT_TRUE(WaitForInfo(kRead));
  EXPECT_EQ(painted_->texts, (QStringList{kClosedByClass, kOpened, kRead}));
  EXPECT_EQ(Values(), (QStringList{"Shared", "128", "1", "64", "12", "8"}));
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "\"Hello World \"");
}

TEST_F(ReaderWindowTest, AnnouncedBytesBeyondTheViewAreNeverRead) {
  WriterOpensShared();
  WriterWrites(u"Hello World");
  struct Case {
    std::int32_t length;
    std::int32_t offset;
    const char *number;
  };
  // The view is 65536 bytes. The first length plus its offset would overflow 32 bits, so a bounds
  // check that adds them that way would miss it. The second starts 8 bytes before the end but
  // announces 16. The long numbers are the short ones added to -2147221504.
  const Case cases[] = {
      {2147483647, 8, "-2147220398"}, // 1106: more than the view holds
      {16, 65536 - 8, "-2147220398"}, // 1106: crossing the end
      {16, -8, "-2147220399"},        // 1105: before the view
  };
  for (const Case &c : cases) {
    // Waits until the message of the previous round is fully handled, so that its error cannot
    // land in the label after it is cleared.
    Sync(u"NEXT");
    window_->lblInfo()->clear();
    ASSERT_EQ(
        writer_.Send(messages::InfoMessage(u"Shared", 131072, 65536, 65536, c.length, c.offset)),
        "ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->lblInfo()->text().startsWith("Error #"); },
                                kDeadlineMs));
    EXPECT_TRUE(window_->lblInfo()->text().startsWith(
        QStringLiteral("Error #%1, from CreateMemoryMappedFile.ReadAlreadyOpenedMMFile.  ")
            .arg(c.number)))
        << window_->lblInfo()->text().toStdString();
    EXPECT_EQ(window_->txtMMFile()->toPlainText(), "");
  }

  // A negative length ends the reading after the open, without a report.
  Sync(u"NEGATIVE");
  ASSERT_EQ(writer_.Send(messages::InfoMessage(u"Shared", 131072, 65536, 65536, -1, 8)), "ok");
  ASSERT_TRUE(WaitForStatus("See info in labels above..."));
  ASSERT_TRUE(WaitForInfo(kOpened));
  // A report on the negative length would replace kOpened in the label. After this message has
  // arrived none can follow, so the next check is conclusive.
  Sync(u"DONE");
  EXPECT_EQ(window_->lblInfo()->text(), kOpened);
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "");
}

TEST_F(ReaderWindowTest, StartCountsTheMappingClosedWithoutClosingIt) {
  WriterOpensShared();
  WriterWrites(u"Hello World");
  painted_->texts.clear();
  ASSERT_EQ(writer_.Send(messages::ControlMessage(messages::ControlVerb::Start)), "ok");
  ASSERT_TRUE(WaitForStatus("Server opening."));
  EXPECT_FALSE(window_->MappingOpen());
  // The info text of the last read is still there and nothing was painted, whereas a real close
  // would have painted kClosedByClass. Only the window's own idea of the mapping changed.
  EXPECT_EQ(window_->lblInfo()->text(), kRead);
  EXPECT_TRUE(painted_->texts.isEmpty());
}

TEST_F(ReaderWindowTest, ControlMessagesOnTheStatusBar) {
  struct Case {
    std::u16string verb;
    QString status;
    QString info; // empty: the info label is left as it was
    bool unloads;
  };
  // Verbs match by their beginning and in either case: OPENED acts as OPEN, ENDING as END, and
  // "close" as CLOSE. STOP shares just two letters with START and is reported as unreadable, as is
  // the empty verb.
  const Case cases[] = {
      {u"START", "Server opening.", "", false},
      {u"OPEN", "Memory Mapped file opened.", "Successfully opened the memory-mapped file.", false},
      {u"OPENED", "Memory Mapped file opened.", "Successfully opened the memory-mapped file.",
       false},
      {u"close", "Memory-mapped file closing.", kClosed, false},
      {u"STOP", "Error, could not read: STOP", "", false},
      {u"", "Error, could not read: ", "", false},
      {u"END", "Server closing.", "", true},
      {u"ENDING", "Server closing.", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.verb).toStdString());
    // A row that unloads leaves a window that no longer listens, so the next row needs a fresh
    // one.
    if (!window_->IsLoaded()) {
      OpenWindow();
    }
    // OPEN and OPENED expect the same status, as do END and ENDING. Setting a different status
    // first makes sure the wait below sees this row's message and not the previous one.
    Sync(u"BEFORE");
    window_->lblInfo()->setText("unchanged");
    ASSERT_EQ(writer_.Send(messages::ControlMessage(c.verb)), "ok");
    ASSERT_TRUE(WaitForStatus(c.status));
    EXPECT_EQ(window_->lblInfo()->text(), c.info.isEmpty() ? QString("unchanged") : c.info);
    if (c.unloads) {
      EXPECT_FALSE(window_->IsLoaded());
      EXPECT_FALSE(window_->isVisible());
      EXPECT_FALSE(link_.CallbackActive) << "the unload unregistered from inside the delivery";
      EXPECT_TRUE(link_.RelayObject.IsEmpty());
    }
  }
}

TEST_F(ReaderWindowTest, EscClosesTheWindowAndUnregisters) {
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kDeadlineMs));
  EXPECT_FALSE(window_->IsLoaded());
  EXPECT_FALSE(link_.CallbackActive);
  EXPECT_EQ(link_.CallbackObject(), nullptr);
  EXPECT_TRUE(link_.RelayObject.IsEmpty());

  // Nobody is registered now: a message waits in the relay for the next reader.
  ASSERT_EQ(writer_.Send(messages::ControlMessage(u"WAITING")), "ok");
  // A reader in another process, with a link of its own, shows that the message was kept by the
  // relay and not by this window.
  PeerProcess next("reader");
  ASSERT_EQ(next.Command("register"), "register 1");
  ASSERT_TRUE(next.WaitForReceived(1));
  EXPECT_EQ(next.Received().front(), messages::ControlMessage(u"WAITING"));
}

TEST_F(ReaderWindowTest, ReturnAndEnterPressTheFocusedCloseButton) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    window_->cmdClose()->setFocus();
    // Qt reports the Enter key of the numeric keypad with KeypadModifier, so the event is built
    // the same way here.
    QTest::keyClick(window_->cmdClose(), key,
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kDeadlineMs));
    EXPECT_FALSE(window_->IsLoaded());
    OpenWindow();
  }
}

// Close does nothing while the window waits for the relay, as if disabled:
// the window registers with a relay that came back, and that relay is
// stopped before it answers.
TEST_F(ReaderWindowTest, CloseClickedWhileTheWindowRegistersAgainDoesNothing) {
  const pid_t first = test_support::RelayPid();
  ASSERT_GT(first, 0);
  // The window's call to the stopped relay must end well before the test's deadline, yet still be
  // pending when the click comes after 100 ms.
  automation::SetCallTimeouts(std::chrono::milliseconds(1000), std::chrono::milliseconds(2000));
  pid_t stopped = 0;
  bool clicked = false;
  QDBusServiceWatcher watch(test_support::RelayBusName(), QDBusConnection::sessionBus(),
                            QDBusServiceWatcher::WatchForRegistration);
  QObject::connect(&watch, &QDBusServiceWatcher::serviceRegistered, window_.get(), [&] {
    // Before the window's queued registration runs.
    stopped = test_support::RelayPid();
    ::kill(stopped, SIGSTOP);
    // The timer fires while the window's call is still waiting for the stopped relay, so the click
    // arrives in the middle of the registration.
    QTimer::singleShot(100, window_.get(), [&] {
      window_->cmdClose()->click();
      clicked = true;
    });
  });
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(QTest::qWaitFor([] { return !test_support::RelayRunning(); }, kDeadlineMs));
  // The writer's next link starts a new relay.
  writer_.Write("connect");
  // The result is kept and asserted only after the relay is continued and the timeouts are
  // restored, so a click that never came does not leave either behind for later tests.
  const bool clickedInTime = QTest::qWaitFor([&] { return clicked; }, kDeadlineMs);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->IsLoaded());
  // kill with a pid of 0 would signal the test's whole process group, so nothing is sent if no new
  // relay was seen.
  if (stopped > 0) {
    ::kill(stopped, SIGCONT);
  }
  automation::SetCallTimeouts(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout);
  ASSERT_TRUE(clickedInTime);
  writer_.Answer();
  // Once the call has returned, Close works again.
  window_->cmdClose()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kDeadlineMs));
}

TEST_F(ReaderWindowTest, ASecondReaderReplacesThisOneWhoseUnregistrationIsRefused) {
  PeerProcess second("reader");
  ASSERT_EQ(second.Command("register"), "register 1");

  window_->cmdClose()->click();
  EXPECT_FALSE(window_->IsLoaded());
  // The window unloads even though its unregistration failed, but the link keeps its callback and
  // relay object. In the Esc test, where the relay agrees, all of them are released.
  EXPECT_TRUE(link_.CallbackActive) << "the relay refused to drop a callback it no longer holds";
  EXPECT_NE(link_.CallbackObject(), nullptr);
  EXPECT_FALSE(link_.RelayObject.IsEmpty());

  ASSERT_EQ(writer_.Send(messages::ControlMessage(messages::ControlVerb::Start)), "ok");
  ASSERT_TRUE(second.WaitForReceived(1));
  EXPECT_EQ(second.Received().back(), messages::ControlMessage(messages::ControlVerb::Start));
}

TEST_F(ReaderWindowTest, ACallFromAnyoneButTheRelayIsRefused) {
  const automation::ObjectRef callback = link_.callbackReference;
  ASSERT_FALSE(callback.IsEmpty());
  // The writer's process calls ReceiveData on the callback object directly, going around the
  // relay. The trailing space separates the path from the hex text added to each call.
  const QString call = "call " + callback.service + " " + callback.path + " ";
  EXPECT_EQ(writer_.Command(call + ToHex(messages::ControlMessage(u"FOREIGN"))),
            QStringLiteral("error %1").arg(automation::hresult::E_ACCESSDENIED));
  // An END that got through would unload the window, so the checks that follow would notice a call
  // that was refused only after it had been handled.
  EXPECT_EQ(writer_.Command(call + ToHex(messages::ControlMessage(messages::ControlVerb::End))),
            QStringLiteral("error %1").arg(automation::hresult::E_ACCESSDENIED));
  EXPECT_EQ(Status(), "Message received: Error, could not read: SYNC");
  EXPECT_TRUE(window_->IsLoaded());

  // The relay itself still gets through.
  Sync(u"RELAY");
}

// The real program: END ends it, and the relay gets its reply first, so the
// END counts as delivered and no later reader receives it again.
TEST(ReaderProgram, EndsOnEndAfterAnsweringTheRelay) {
  PeerProcess writer("writer");
  ASSERT_EQ(writer.Command("connect"), "ok");
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(TESSEL_READER_EXE), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  // The program may not have registered yet. The relay holds a message until a reader is there, so
  // no wait for its window is needed.
  ASSERT_EQ(writer.Send(messages::ControlMessage(messages::ControlVerb::End)), "ok");
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; },
                              PeerProcess::kDeadlineMs));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  PeerProcess next("reader");
  ASSERT_EQ(next.Command("register"), "register 1");
  ASSERT_EQ(writer.Send(messages::ControlMessage(u"AFTER")), "ok");
  ASSERT_TRUE(next.WaitForReceived(1));
  // Had the END gone unanswered, the relay would hand it to this reader on registering, and it
  // would come before AFTER.
  EXPECT_EQ(next.Received().front(), messages::ControlMessage(u"AFTER"));
}

} // namespace
