// SPDX-License-Identifier: MIT
// The three programs together: the writer's window in one process, the
// reader's in another, and the relay that the bus starts for them. Each test
// drives the writer's buttons as a person would and checks, after every step,
// what the reader's window shows, until both windows have ended and the relay
// has ended after them.
#include "platform/kernel32/kernel32.h"
#include "remote_window.h"
#include "tests/support/bus_probes.h"
#include "tests/support/proc_probes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

// Texts in failure reports as the windows show them.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

// Runs one step of a scenario under a trace of the test's line that takes it:
// a failure inside the step's helper names that line too.
#define STEP(call)                                                                                 \
  do {                                                                                             \
    SCOPED_TRACE(#call);                                                                           \
    call;                                                                                          \
  } while (false)

namespace e2e {
namespace {

const QString kMappingName = QStringLiteral("Generic_MemMapped_File");
const QString kSentence = QStringLiteral("These are the times that try men's souls. You must be "
                                         "bitten by the bytes. Christmas is coming.");
const QString kSampleText = kSentence + "  " + kSentence;
// Eleven characters: the writer pads them with one NUL, which the reader
// shows as a space.
const QString kSecondText = QStringLiteral("Hello World");

const QStringList kValueLabels = {"lblNameMMFile", "lblFileSize",    "lblStartRegion",
                                  "lblBytesToMap", "lblBytesToRead", "lblOffsetMappedBytes"};
const QStringList kNoValues = {"", "", "", "", "", ""};
const QStringList kSampleValues = {kMappingName, "128", "1", "64", "192", "0"};
const QStringList kSecondValues = {kMappingName, "128", "1", "64", "12", "8"};

const QString kReaderOpened = QStringLiteral("Successfully opened memory-mapped file.");
const QString kReaderRead = QStringLiteral("Successfully read memory-mapped file");
const QString kReaderClosedItself = QStringLiteral("Successfully closed memory-mapped file.");
const QString kReaderClosed = QStringLiteral("Successfully closed the memory-mapped file.");

QString Received(const QString &tail) {
  return "Message received: " + tail;
}

QString Quoted(const QString &text) {
  return "\"" + text + "\"";
}

// Whether the texts end with the expected ones, in that order.
bool EndsWith(const QStringList &texts, const QStringList &tail) {
  return texts.size() >= tail.size() && texts.mid(texts.size() - tail.size()) == tail;
}

using test_support::ProcessEnded;
using test_support::RelayPid;
using test_support::RelayRunning;

class EndToEndTest : public testing::Test {
protected:
  static constexpr int kDeadlineMs = RemoteWindow::kDeadlineMs;

  void TearDown() override {
    // Closing their input closes the windows, as their close boxes would.
    writer_.reset();
    reader_.reset();
    if (relayPid_ > 0) {
      EXPECT_TRUE(WaitForRelayToEnd()) << "the relay outlived both windows";
    }
  }

  std::unique_ptr<RemoteWindow> StartWindow(const char *program) {
    auto window = std::make_unique<RemoteWindow>(QString::fromUtf8(program));
    EXPECT_TRUE(window->Ready()) << program << " said: " << window->FirstLine().toStdString();
    return window;
  }
  void StartWriter() {
    writer_ = StartWindow(TESSEL_E2E_WRITER);
    RememberRelay();
  }
  void StartReader(std::unique_ptr<RemoteWindow> &window) {
    window = StartWindow(TESSEL_E2E_READER);
    RememberRelay();
  }

  // The first program that loads makes the bus start the relay.
  void RememberRelay() {
    ASSERT_TRUE(RelayRunning()) << "no relay after a window loaded";
    const qint64 pid = RelayPid();
    if (relayPid_ == 0) {
      relayPid_ = pid;
    }
    EXPECT_EQ(pid, relayPid_) << "both windows must share one relay";
  }
  bool WaitForRelayToEnd() {
    return QTest::qWaitFor([&] { return !RelayRunning() && ProcessEnded(relayPid_); }, kDeadlineMs);
  }

  static bool MappingExists(const QString &name) {
    const QByteArray ansi = name.toLatin1();
    kernel32::HANDLE handle = kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, ansi.data());
    if (!handle) {
      return false;
    }
    kernel32::CloseHandle(handle);
    return true;
  }
  // The delete-on-close backing files in the temporary directory that all
  // three programs share.
  static QStringList BackingFiles() {
    return QDir(QDir::tempPath()).entryList({"MM_*"}, QDir::Files | QDir::Hidden);
  }

  static QStringList Values(RemoteWindow &window) {
    QStringList values;
    for (const QString &name : kValueLabels) {
      values << window.Text(name);
    }
    return values;
  }

  // Whether the writer's buttons are those of a window with its mapping open
  // (mapped) or closed; the failure names each button that is not.
  testing::AssertionResult WriterMapped(bool mapped) {
    const std::pair<const char *, bool> buttons[] = {{"cmdOpenMMFile", !mapped},
                                                     {"cmdWriteMMFile", mapped},
                                                     {"cmdReadMMFile", mapped},
                                                     {"cmdCloseMMFile", mapped}};
    std::string wrong;
    for (const auto &[button, expected] : buttons) {
      const bool enabled = writer_->Enabled(button);
      if (enabled != expected) {
        wrong += std::string(" ") + button + (enabled ? " enabled" : " disabled");
      }
    }
    if (wrong.empty()) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "the buttons of " << (mapped ? "an open" : "a closed") << " mapping, but" << wrong;
  }

  // Open with the window's defaults: a 128 K delete-on-close file, 64 K of it
  // mapped from region 1. The reader reports the OPEN message.
  void WriterOpens(RemoteWindow &window) {
    ASSERT_EQ(writer_->Click("cmdOpenMMFile"), "ok");
    EXPECT_EQ(writer_->Text("lblInfo"), "Successfully opened memory-mapped file.");
    EXPECT_TRUE(WriterMapped(true));
    ASSERT_EQ(window.WaitFor("Panel2", Received("Memory Mapped file opened.")), "ok");
    EXPECT_EQ(window.Text("lblInfo"), "Successfully opened the memory-mapped file.");
    EXPECT_EQ(Values(window), kNoValues);
    EXPECT_EQ(window.Text("txtMMFile"), "");
    EXPECT_TRUE(MappingExists(kMappingName));
    window.Shown("lblInfo");
  }

  // Write the sample text at offset 0; the reader shows the announcement and
  // the text it read from the mapping.
  void WriterWritesSample(RemoteWindow &window) {
    ASSERT_EQ(writer_->Click("cmdWriteMMFile"), "ok");
    EXPECT_EQ(writer_->Text("lblInfo"), "Successfully wrote to memory-mapped file.");
    ExpectReaderShowsSample(window);
  }
  void ExpectReaderShowsSample(RemoteWindow &window) {
    ASSERT_EQ(window.WaitFor("txtMMFile", Quoted(kSampleText)), "ok");
    EXPECT_EQ(window.Text("lblInfo"), kReaderRead);
    EXPECT_EQ(window.Text("Panel2"), Received("See info in labels above..."));
    EXPECT_EQ(Values(window), kSampleValues);
    const QStringList shown = window.Shown("lblInfo");
    EXPECT_TRUE(EndsWith(shown, {kReaderOpened, kReaderRead})) << shown.join(" | ").toStdString();
  }

  // Close the mapping; the reader clears its display and closes its own view
  // and handle, so that nothing of the mapping is left.
  void WriterCloses(RemoteWindow &window) {
    ASSERT_EQ(writer_->Click("cmdCloseMMFile"), "ok");
    EXPECT_EQ(writer_->Text("lblInfo"), "Successfully closed memory-mapped file.");
    EXPECT_TRUE(WriterMapped(false));
    ASSERT_EQ(window.WaitFor("lblInfo", kReaderClosed), "ok");
    EXPECT_EQ(window.Text("Panel2"), Received("Memory-mapped file closing."));
    EXPECT_EQ(Values(window), kNoValues);
    EXPECT_EQ(window.Text("txtMMFile"), "");
    const QStringList shown = window.Shown("lblInfo");
    EXPECT_TRUE(EndsWith(shown, {kReaderClosedItself, kReaderClosed}))
        << shown.join(" | ").toStdString();
    EXPECT_FALSE(MappingExists(kMappingName));
    EXPECT_EQ(BackingFiles(), QStringList());
  }

  // The writer's window is closed: it ends with status 0, and its END makes
  // the reader unload itself and end with status 0 too.
  void WriterEnds(std::unique_ptr<RemoteWindow> &window) {
    EXPECT_EQ(writer_->Boxes(), QStringList());
    EXPECT_EQ(window->Boxes(), QStringList());
    ASSERT_EQ(writer_->CloseWindow(), "ok");
    EXPECT_TRUE(writer_->WaitForCleanExit()) << "writer's status " << writer_->ExitCode();
    EXPECT_EQ(writer_->Final("boxes"), "0");
    ASSERT_TRUE(window->WaitForCleanExit()) << "reader's status " << window->ExitCode();
    EXPECT_EQ(window->Final("Panel2"), Received("Server closing."));
    EXPECT_EQ(window->Final("loaded"), "0");
    EXPECT_EQ(window->Final("boxes"), "0");
    EXPECT_TRUE(WaitForRelayToEnd()) << "the relay outlived both windows";
  }

  std::unique_ptr<RemoteWindow> writer_;
  std::unique_ptr<RemoteWindow> reader_;
  qint64 relayPid_ = 0;
};

// The standard scenario: the writer starts first, then the reader; Open,
// Write, Read, a second Write at offset 8, Close, and the writer ends.
TEST_F(EndToEndTest, ReaderFollowsEveryStepOfTheWriter) {
  STEP(StartWriter());
  ASSERT_TRUE(writer_->Ready());
  EXPECT_EQ(writer_->Text("lblInfo"), "");
  EXPECT_EQ(writer_->Text("txtToWriteMMFile"), kSampleText);
  EXPECT_TRUE(WriterMapped(false));

  // The START that the writer sent before any reader was there waited in the
  // relay for the reader.
  STEP(StartReader(reader_));
  ASSERT_TRUE(reader_->Ready());
  ASSERT_EQ(reader_->WaitFor("Panel2", Received("Server opening.")), "ok");
  EXPECT_EQ(reader_->Text("lblInfo"), "");
  EXPECT_EQ(reader_->Text("txtMMFile"), "");
  EXPECT_EQ(Values(*reader_), kNoValues);

  STEP(WriterOpens(*reader_));
  STEP(WriterWritesSample(*reader_));

  // Reading back sends nothing: the reader still shows the write.
  ASSERT_EQ(writer_->Click("cmdReadMMFile"), "ok");
  EXPECT_EQ(writer_->Text("lblInfo"), "Read the following text: " + Quoted(kSampleText));
  EXPECT_EQ(reader_->Text("txtMMFile"), Quoted(kSampleText));
  EXPECT_EQ(Values(*reader_), kSampleValues);
  EXPECT_EQ(reader_->Text("lblInfo"), kReaderRead);
  EXPECT_EQ(reader_->Text("Panel2"), Received("See info in labels above..."));

  // Another text at offset 8, typed in as a person would.
  ASSERT_EQ(writer_->Type("txtOffsetMappedBytes", "8"), "ok");
  ASSERT_EQ(writer_->Type("txtToWriteMMFile", kSecondText), "ok");
  EXPECT_EQ(writer_->Text("txtToWriteMMFile"), kSecondText);
  ASSERT_EQ(writer_->Click("cmdWriteMMFile"), "ok");
  EXPECT_EQ(writer_->Text("lblInfo"), "Successfully wrote to memory-mapped file.");
  EXPECT_EQ(writer_->Text("txtOffsetMappedBytes"), "8");
  ASSERT_EQ(reader_->WaitFor("txtMMFile", Quoted(kSecondText + " ")), "ok");
  EXPECT_EQ(reader_->Text("lblInfo"), kReaderRead);
  EXPECT_EQ(reader_->Text("Panel2"), Received("See info in labels above..."));
  EXPECT_EQ(Values(*reader_), kSecondValues);
  const QStringList shown = reader_->Shown("lblInfo");
  EXPECT_TRUE(EndsWith(shown, {kReaderOpened, kReaderRead})) << shown.join(" | ").toStdString();

  STEP(WriterCloses(*reader_));
  STEP(WriterEnds(reader_));
}

// The order of a desktop start: the reader first, which makes the bus start
// the relay, then the writer. The writer then ends with its mapping still
// open: the reader gets END without CLOSE, keeps what it showed and ends, and
// the mapping goes with the two processes.
TEST_F(EndToEndTest, WriterEndingWithItsMappingOpenEndsTheReader) {
  STEP(StartReader(reader_));
  ASSERT_TRUE(reader_->Ready());
  EXPECT_EQ(reader_->Text("Panel2"), "");

  STEP(StartWriter());
  ASSERT_TRUE(writer_->Ready());
  ASSERT_EQ(reader_->WaitFor("Panel2", Received("Server opening.")), "ok");

  STEP(WriterOpens(*reader_));
  STEP(WriterWritesSample(*reader_));

  STEP(WriterEnds(reader_));
  EXPECT_EQ(reader_->Final("txtMMFile"), Quoted(kSampleText));
  EXPECT_EQ(reader_->Final("lblInfo"), kReaderRead);
  EXPECT_FALSE(MappingExists(kMappingName));
  EXPECT_EQ(BackingFiles(), QStringList());
}

// A reader that the user closes unregisters and ends on its own, while the
// writer goes on. A write made while no reader is there waits in the relay,
// and a reader that starts later shows it at once.
TEST_F(EndToEndTest, ReaderStartedLaterShowsThePendingWrite) {
  STEP(StartWriter());
  STEP(StartReader(reader_));
  ASSERT_TRUE(writer_->Ready() && reader_->Ready());
  ASSERT_EQ(reader_->WaitFor("Panel2", Received("Server opening.")), "ok");
  STEP(WriterOpens(*reader_));

  ASSERT_EQ(reader_->Click("cmdClose"), "ok");
  ASSERT_TRUE(reader_->WaitForCleanExit()) << "reader's status " << reader_->ExitCode();
  EXPECT_EQ(reader_->Final("loaded"), "0");
  EXPECT_TRUE(RelayRunning()) << "the writer still holds the relay";

  ASSERT_EQ(writer_->Click("cmdWriteMMFile"), "ok");
  EXPECT_EQ(writer_->Text("lblInfo"), "Successfully wrote to memory-mapped file.");

  std::unique_ptr<RemoteWindow> later;
  STEP(StartReader(later));
  ASSERT_TRUE(later->Ready());
  STEP(ExpectReaderShowsSample(*later));

  STEP(WriterCloses(*later));
  STEP(WriterEnds(later));
}

} // namespace
} // namespace e2e
