// SPDX-License-Identifier: MIT
// Mappings under faults: a writer killed while the reader holds a view, a
// backing file truncated under both views, a full disk, two writers on one
// file. The writer is a real process (tessel_test_peer); the reader's class,
// or a whole reader window, runs here.
#include "desktop/startup.h"
#include "fault_support.h"
#include "messages/messages.h"
#include "platform/forms/app_title.h"
#include "platform/forms/long_text_box.h"
#include "platform/kernel32/kernel32.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"
#include "reader/frm_memory_mapped_file.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using faults::ErrorNumber;
using faults::FromHex;
using faults::Peer;
using faults::ToHex;

// The reader's class, opened on the view the writer maps in these tests:
// region 0, 64 K.
struct ReaderView {
  reader::CallbackLink link;
  reader::CreateMemoryMappedFile mm{link};

  bool Open(const std::u16string &name) {
    mm.SetMapStartRegion(0);
    mm.SetMapBytesToMap(64);
    std::u16string asked = name;
    return mm.OpenAlreadyMappedFile(asked);
  }
  std::u16string Read(std::size_t length) {
    mm.SetMapOffset(0);
    std::u16string buffer(length, u' ');
    return mm.ReadAlreadyOpenedMMFile(buffer) ? buffer : u"<failed>";
  }
};

QString OpenCommand(int kind, const std::u16string &name, const QString &path = {}) {
  QString line = QStringLiteral("open %1 %2 128 0 64").arg(kind).arg(ToHex(name));
  if (!path.isEmpty()) {
    line += " " + ToHex(path.toStdU16String());
  }
  return line;
}

QString FailureNumber(std::int32_t code) {
  return QStringLiteral("fail %1 ").arg(ErrorNumber(code));
}

class WriterKilled : public testing::TestWithParam<int> {};

TEST_P(WriterKilled, TheReadersViewKeepsItsTextAndNothingIsLeftOnceItCloses) {
  const int kind = GetParam();
  const std::u16string name = u"Killed writer";
  const QStringList tempBefore = faults::EntriesOf(faults::TempDir(), {"MM_*"});
  ReaderView view;
  {
    Peer writer("writer");
    ASSERT_EQ(writer.Command(OpenCommand(kind, name)), "ok");
    ASSERT_EQ(writer.Command("write " + ToHex(u"Survives")), "ok");
    ASSERT_TRUE(view.Open(name));
    if (kind == 1) {
      EXPECT_EQ(faults::EntriesOf(faults::TempDir(), {"MM_*"}).size(), tempBefore.size() + 1);
    }
    ASSERT_TRUE(writer.Kill());
  }
  EXPECT_EQ(view.Read(8), u"Survives");

  EXPECT_TRUE(view.mm.CloseAlreadyOpenFile());
  ReaderView late;
  EXPECT_FALSE(late.Open(name)) << "the name outlived every holder";
  EXPECT_EQ(late.mm.LastMMErrorNumber, ErrorNumber(1212));
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
  EXPECT_EQ(faults::EntriesOf(faults::TempDir(), {"MM_*"}), tempBefore);
}

TEST(EveryHolderKilled, TheNextUserReclaimsTheNameAndTheDeleteOnCloseFile) {
  const QStringList tempBefore = faults::EntriesOf(faults::TempDir(), {"MM_*"});
  {
    Peer writer("writer");
    Peer reader("reader");
    ASSERT_EQ(writer.Command(OpenCommand(1, u"Orphan")), "ok");
    ASSERT_EQ(writer.Command("write " + ToHex(u"Orphaned")), "ok");
    ASSERT_EQ(reader.Command("map " + ToHex(u"Orphan") + " 0 64"), "ok");
    ASSERT_TRUE(writer.Kill());
    ASSERT_TRUE(reader.Kill());
  }
  // Nobody is left to clean up; the next process that uses the namespace does.
  Peer next("writer");
  ASSERT_EQ(next.Command(OpenCommand(2, u"Next")), "ok");
  ReaderView view;
  EXPECT_FALSE(view.Open(u"Orphan")) << "a name outlived every holder";
  EXPECT_EQ(faults::EntriesOf(faults::TempDir(), {"MM_*"}), tempBefore);
  EXPECT_EQ(next.Command("close"), "ok");
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(PagingAndDeleteOnClose, WriterKilled, testing::Values(2, 1),
                         [](const auto &info) {
                           return info.param == 2 ? std::string("PagingFile")
                                                  : std::string("DeleteOnCloseFile");
                         });

// The writer's copy or the reader's copy meets the truncated file first; the
// other side fails when it comes to it, and each closes its own mapping.
class TruncatedBackingFile : public testing::TestWithParam<bool> {};

TEST_P(TruncatedBackingFile, BothSidesFailWithTheCopyErrorsAndClose) {
  const bool writerWrites = GetParam();
  const QString path = faults::TempDir() + "/truncated.dat";
  Peer writer("writer");
  ASSERT_EQ(writer.Command(OpenCommand(0, u"Truncated", path)), "ok");
  ASSERT_EQ(writer.Command("write " + ToHex(u"Before")), "ok");
  ReaderView view;
  ASSERT_TRUE(view.Open(u"Truncated"));
  ASSERT_EQ(view.Read(8), std::u16string(u"Before\0\0", 8));

  QProcess truncate;
  truncate.start("truncate", {"-s", "0", path});
  ASSERT_TRUE(truncate.waitForFinished(faults::kDeadlineMs));
  ASSERT_EQ(truncate.exitCode(), 0);

  const QString answer =
      writerWrites ? writer.Command("write " + ToHex(u"After")) : writer.Command("read 8");
  EXPECT_TRUE(answer.startsWith(FailureNumber(writerWrites ? 1102 : 1103))) << answer.toStdString();
  // The writer's mapping is closed: the next copy finds nothing open.
  EXPECT_TRUE(writer.Command("read 8").startsWith(FailureNumber(1104)));

  std::u16string buffer(8, u' ');
  view.mm.SetMapOffset(0);
  EXPECT_FALSE(view.mm.ReadAlreadyOpenedMMFile(buffer));
  EXPECT_EQ(view.mm.LastMMErrorNumber, ErrorNumber(1103));
  EXPECT_EQ(buffer, u"");
  EXPECT_FALSE(view.mm.IsViewMapped());

  EXPECT_TRUE(writer.Running());
  // A close after the clean-up finds nothing to release, as on a closed object.
  EXPECT_TRUE(writer.Command("close").startsWith("fail "));
  EXPECT_TRUE(writer.Running());
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(WriterOrReaderFirst, TruncatedBackingFile, testing::Bool(),
                         [](const auto &info) {
                           return info.param ? std::string("WriterWrites")
                                             : std::string("WriterReads");
                         });

// A real reader window, registered with the real relay, as tessel_reader
// shows it: the writer is the peer process.
class ReaderWindow : public testing::Test {
protected:
  void SetUp() override {
    forms::SetAppTitle(desktop::kReaderAppTitle);
    window_ = std::make_unique<reader::frmMemoryMappedFile>(link_);
    window_->Load();
    window_->show();
    ASSERT_TRUE(link_.CallbackActive);
    ASSERT_EQ(writer_.Command("connect"), "ok");
  }
  void TearDown() override { window_.reset(); }

  bool WaitForInfo(const std::function<bool(const QString &)> &shows) {
    return QTest::qWaitFor([&] { return shows(window_->lblInfo()->text()); }, faults::kDeadlineMs);
  }
  bool WaitForRead() {
    return WaitForInfo([](const QString &info) { return info == kRead; });
  }

  static inline const QString kRead = QStringLiteral("Successfully read memory-mapped file");
  Peer writer_{"writer"};
  reader::CallbackLink link_;
  std::unique_ptr<reader::frmMemoryMappedFile> window_;
};

// A write that fails because a peer cut the file under the view is announced
// after the clean-up's CLOSE: the reader looks for the mapping, which is gone,
// and shows the open error instead of hearing nothing of the failed write.
TEST_F(ReaderWindow, AFailedWriteIsAnnouncedAndTheReaderShowsTheOpenError) {
  const QString path = faults::TempDir() + "/cut-under-writer.dat";
  ASSERT_EQ(writer_.Command(OpenCommand(0, u"Cut", path)), "ok");
  ASSERT_EQ(writer_.Command("write " + ToHex(u"Before")), "ok");
  ASSERT_TRUE(WaitForRead()) << window_->lblInfo()->text().toStdString();

  QProcess truncate;
  truncate.start("truncate", {"-s", "0", path});
  ASSERT_TRUE(truncate.waitForFinished(faults::kDeadlineMs));
  ASSERT_EQ(truncate.exitCode(), 0);
  // Sixteen bytes once padded, so its announcement differs from the first.
  const QString answer = writer_.Command("write " + ToHex(u"After the cut"));
  EXPECT_TRUE(answer.startsWith(FailureNumber(1102))) << answer.toStdString();

  const QString openError = QStringLiteral("Error #%1").arg(ErrorNumber(1212));
  EXPECT_TRUE(WaitForInfo([&](const QString &info) { return info.startsWith(openError); }))
      << window_->lblInfo()->text().toStdString();
  EXPECT_EQ(window_->lblNameMMFile()->text(), "Cut");
  EXPECT_EQ(window_->lblBytesToRead()->text(), "16");
  EXPECT_FALSE(window_->MappingOpen());
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
  QFile::remove(path);
}

// A mapping name may come with any number of spaces around it, and the
// information message carries them all: the longest name the writer takes
// reaches the reader; one more space is refused at the open, before anything
// is made, instead of a write whose message the relay would drop.
TEST_F(ReaderWindow, TheLongestNameTheWriterTakesReachesTheReaderWithItsSpaces) {
  const std::u16string core = u"Padded_mapping_xyz";
  const std::size_t before = 1000;
  const std::u16string longest =
      std::u16string(before, u' ') + core +
      std::u16string(messages::kMaxAnnouncedNameLength - before - core.size(), u' ');
  ASSERT_EQ(writer_.Command(OpenCommand(2, longest)), "ok");
  ASSERT_EQ(writer_.Command("write " + ToHex(u"Reaches")), "ok");
  EXPECT_TRUE(WaitForRead()) << window_->lblInfo()->text().toStdString();
  EXPECT_EQ(window_->lblNameMMFile()->text(), QString::fromStdU16String(core));
  EXPECT_EQ(window_->txtMMFile()->toPlainText(), "\"Reaches \"");
  EXPECT_EQ(writer_.Command("close"), "ok");
  EXPECT_TRUE(WaitForInfo(
      [](const QString &info) { return info == "Successfully closed the memory-mapped file."; }));

  const QString refused = writer_.Command(OpenCommand(2, longest + u' '));
  EXPECT_TRUE(refused.startsWith(FailureNumber(1215))) << refused.toStdString();
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
}

TEST(FullDisk, ARegularFileMappingLargerThanTheSpaceFailsAtOpen) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root; not root here";
  }
  const QString mountPoint = faults::TempDir() + "/small-disk";
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  // The writer runs in a mount namespace of its own, so the 1 MB tmpfs is
  // seen by it alone and goes with it.
  const QString script =
      QStringLiteral("mount -t tmpfs -o size=1m tessel-full %1 && exec %2 writer")
          .arg(mountPoint, test_support::PeerClient::Program());
  Peer writer("writer", "unshare", {"-m", "sh", "-c", script});
  if (!writer.Started()) {
    GTEST_SKIP() << "could not mount a tmpfs in a private mount namespace here";
  }

  const QString big =
      QStringLiteral("open 0 %1 4096 0 64 %2")
          .arg(ToHex(u"Too big"), ToHex((mountPoint + "/big.dat").toStdU16String()));
  const QString answer = writer.Command(big);
  EXPECT_TRUE(answer.startsWith(FailureNumber(1207))) << answer.toStdString();
  EXPECT_TRUE(writer.Command("read 4").startsWith(FailureNumber(1104)));

  // The same disk still takes a mapping that fits.
  EXPECT_EQ(writer.Command(OpenCommand(0, u"Fits", mountPoint + "/small.dat")), "ok");
  EXPECT_EQ(writer.Command("write " + ToHex(u"Fits")), "ok");
  EXPECT_EQ(writer.Command("close"), "ok");
}

TEST(TwoWriters, TheSecondOpenOfAPermanentFileFailsAndTheFirstsDataIsIntact) {
  const QString path = faults::TempDir() + "/shared.dat";
  Peer first("writer");
  Peer second("writer");
  ASSERT_EQ(first.Command(OpenCommand(0, u"First", path)), "ok");
  ASSERT_EQ(first.Command("write " + ToHex(u"Mine")), "ok");

  const QString answer = second.Command(OpenCommand(0, u"Second", path));
  EXPECT_TRUE(answer.startsWith(FailureNumber(1206))) << answer.toStdString();
  char sharing[256] = {};
  kernel32::FormatMessageA(kernel32::FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                           kernel32::ERROR_SHARING_VIOLATION, 0, sharing, sizeof sharing, nullptr);
  const QString sharingText = QString::fromLatin1(sharing).trimmed();
  ASSERT_FALSE(sharingText.isEmpty());
  EXPECT_TRUE(answer.contains("Error creating the memory mapping -- " + sharingText))
      << answer.toStdString();

  EXPECT_EQ(first.Command("read 4"), "text " + ToHex(u"Mine"));
  EXPECT_EQ(first.Command("close"), "ok");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(4), QByteArray("Mine"));
}

} // namespace
