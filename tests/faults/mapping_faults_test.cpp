// SPDX-License-Identifier: MIT
// Mappings under faults: a writer killed while the reader holds a view, a
// backing file truncated under both views, a full disk, two writers on one
// file. The writer is a real process (tessel_test_peer); the reader's class runs here.
#include "fault_support.h"
#include "messages/messages.h"
#include "platform/kernel32/kernel32.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
  if (!path.isEmpty())
    line += " " + ToHex(path.toStdU16String());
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

// A write that fails because a peer cut the file under the view is not
// announced: the reader, a real peer registered with the real relay, is told
// CLOSE by the clean-up and is never sent to read the mapping that is gone.
TEST(FailedWrite, TheReaderIsToldCloseAndNotSentToTheMappingThatIsGone) {
  const QString path = faults::TempDir() + "/cut-under-writer.dat";
  Peer reader("reader");
  ASSERT_EQ(reader.Command("register"), "register 1");
  Peer writer("writer");
  ASSERT_EQ(writer.Command("connect"), "ok");
  ASSERT_EQ(writer.Command(OpenCommand(0, u"Cut", path)), "ok");
  ASSERT_EQ(writer.Command("write " + ToHex(u"Before")), "ok");
  const std::u16string before = messages::InfoMessage(u"Cut", 131072, 0, 65536, 8, 0);
  ASSERT_TRUE(reader.WaitForReceived(before));

  QProcess truncate;
  truncate.start("truncate", {"-s", "0", path});
  ASSERT_TRUE(truncate.waitForFinished(faults::kDeadlineMs));
  ASSERT_EQ(truncate.exitCode(), 0);
  // Sixteen bytes once padded, so its announcement would differ from the first.
  const QString answer = writer.Command("write " + ToHex(u"After the cut"));
  EXPECT_TRUE(answer.startsWith(FailureNumber(1102))) << answer.toStdString();

  const std::u16string close = messages::ControlMessage(messages::ControlVerb::Close);
  EXPECT_TRUE(reader.WaitForReceived(close));
  // Whatever the writer sent after the failure has been delivered once this
  // arrives: the relay passes messages on in the order it stores them.
  const std::u16string sentinel = u"after the failed write";
  ASSERT_EQ(writer.Send(sentinel), "ok");
  ASSERT_TRUE(reader.WaitForReceived(sentinel));
  const QStringList received = reader.Received();
  EXPECT_FALSE(received.contains(ToHex(messages::InfoMessage(u"Cut", 131072, 0, 65536, 16, 0))));
  EXPECT_LT(received.indexOf(ToHex(close)), received.indexOf(ToHex(sentinel)));
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
  QFile::remove(path);
}

TEST(FullDisk, ARegularFileMappingLargerThanTheSpaceFailsAtOpen) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root; not root here";
  const QString mountPoint = faults::TempDir() + "/small-disk";
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  // The writer runs in a mount namespace of its own, so the 1 MB tmpfs is
  // seen by it alone and goes with it.
  const QString script =
      QStringLiteral("mount -t tmpfs -o size=1m tessel-full %1 && exec %2 writer")
          .arg(mountPoint, test_support::PeerClient::Program());
  Peer writer("writer", "unshare", {"-m", "sh", "-c", script});
  if (!writer.started())
    GTEST_SKIP() << "could not mount a tmpfs in a private mount namespace here";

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
