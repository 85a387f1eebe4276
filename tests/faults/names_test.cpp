// SPDX-License-Identifier: MIT
// Hostile mapping names and a namespace directory that is not ours: every
// name is either a name of its own or refused with the right error, and
// nothing is ever created outside the namespace directory.
#include "engine/create_memory_mapped_file.h"
#include "fault_support.h"
#include "platform/kernel32/kernel32.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using faults::ErrorNumber;

struct NameCase {
  const char *label;
  std::string name;
  // 0 when the name is a valid one; otherwise the engine's number and the
  // system's error behind it.
  std::int32_t code;
  kernel32::DWORD systemError;
};

std::vector<NameCase> NameCases() {
  return {
      {"Slash", "a/b", 0, 0},
      {"DotDot", "..", 0, 0},
      {"DotDotSlash", "../outside", 0, 0},
      {"EscapeLookalike", "a%2Fb", 0, 0},
      {"ControlBytes", "\x01\x1f\x7f tab\there", 0, 0},
      {"Backslash", "a\\b", 1207, kernel32::ERROR_PATH_NOT_FOUND},
      {"Length259", std::string(259, 'n'), 0, 0},
      {"Length260", std::string(260, 'n'), 1207, kernel32::ERROR_FILENAME_EXCED_RANGE},
      {"OnlySpaces", "    ", 1202, 0},
  };
}

bool OpenPaging(engine::CreateMemoryMappedFile &mm, const std::string &name) {
  mm.SetMapFileSize(64);
  mm.SetMapStartRegion(0);
  mm.SetMapBytesToMap(64);
  mm.SetMapOffset(0);
  std::u16string file;
  std::u16string mapping(name.begin(), name.end());
  return mm.OpenMMFile(2, file, mapping);
}

// The session directory holds what isolated-session made and nothing else;
// the runtime directory holds the namespace and the bus's own directory; the namespace
// holds plain files only.
void ExpectNothingOutsideTheNamespace() {
  const QString session = qEnvironmentVariable("TESSEL_SESSION_DIR");
  if (!session.isEmpty()) {
    for (const QString &entry : faults::EntriesOf(session)) {
      EXPECT_TRUE(QStringList({"runtime", "tmp", "data", "bus.conf"}).contains(entry))
          << entry.toStdString();
    }
  }
  for (const QString &entry : faults::EntriesOf(qEnvironmentVariable("XDG_RUNTIME_DIR"))) {
    EXPECT_TRUE(entry == "tessel-kernel32" || entry == "dbus-1") << entry.toStdString();
  }
  for (const QString &entry : faults::EntriesOf(faults::NamespaceDir())) {
    const QFileInfo info(faults::NamespaceDir() + "/" + entry);
    EXPECT_TRUE(info.isFile() && !info.isSymLink()) << entry.toStdString();
  }
}

TEST(HostileNames, EachNameIsItsOwnOrRefusedAndNothingLandsOutsideTheNamespace) {
  std::vector<std::unique_ptr<engine::CreateMemoryMappedFile>> open;
  for (const NameCase &c : NameCases()) {
    SCOPED_TRACE(c.label);
    auto mm = std::make_unique<engine::CreateMemoryMappedFile>();
    const bool opened = OpenPaging(*mm, c.name);
    if (c.code == 0) {
      ASSERT_TRUE(opened) << QString::fromStdU16String(mm->LastMMErrorDescription).toStdString();
      // Each valid name gets its own object: the text written under it is
      // its own, whatever the other names are.
      std::u16string text = QString::fromLatin1(c.label).toStdU16String();
      ASSERT_TRUE(mm->WriteMMFile(text));
      open.push_back(std::move(mm));
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(mm->LastMMErrorNumber, ErrorNumber(c.code));
      if (c.systemError != 0) {
        kernel32::SetLastError(0);
        EXPECT_EQ(kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, c.name.c_str()), nullptr);
        EXPECT_EQ(kernel32::GetLastError(), c.systemError);
      }
    }
  }
  ExpectNothingOutsideTheNamespace();

  std::size_t i = 0;
  for (const NameCase &c : NameCases()) {
    if (c.code != 0) {
      continue;
    }
    SCOPED_TRACE(c.label);
    const std::u16string expected = QString::fromLatin1(c.label).toStdU16String();
    std::u16string buffer(expected.size(), u' ');
    ASSERT_TRUE(open[i]->ReadMMFile(buffer));
    EXPECT_EQ(buffer.substr(0, expected.size()), expected);
    EXPECT_TRUE(open[i]->CloseMMFile());
    ++i;
  }
  EXPECT_EQ(faults::EntriesOf(faults::NamespaceDir()), QStringList());
}

// A runtime directory of its own for one test, in which the namespace
// directory is prepared by the test before the layer first uses it.
class ForeignNamespace : public testing::Test {
protected:
  void SetUp() override {
    saved_ = qEnvironmentVariable("XDG_RUNTIME_DIR");
    runtime_ = faults::TempDir() + "/foreign-runtime";
    ASSERT_TRUE(QDir().mkpath(runtime_));
    ::chmod(runtime_.toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime_.toLocal8Bit());
    space_ = runtime_ + "/tessel-kernel32";
    ASSERT_EQ(::mkdir(space_.toLocal8Bit().constData(), 0700), 0);
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", saved_.toLocal8Bit());
    QDir(runtime_).removeRecursively();
  }

  void ExpectRefusedAndUntouched() {
    engine::CreateMemoryMappedFile mm;
    EXPECT_FALSE(OpenPaging(mm, "Planted"));
    EXPECT_EQ(mm.LastMMErrorNumber, ErrorNumber(1207));
    kernel32::SetLastError(0);
    EXPECT_EQ(kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, "Planted"), nullptr);
    EXPECT_EQ(kernel32::GetLastError(), kernel32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(faults::EntriesOf(space_), QStringList());
  }

  QString saved_;
  QString runtime_;
  QString space_;
};

TEST_F(ForeignNamespace, ADirectoryOthersMayWriteIsRefused) {
  ASSERT_EQ(::chmod(space_.toLocal8Bit().constData(), 0777), 0);
  ExpectRefusedAndUntouched();
}

TEST_F(ForeignNamespace, ADirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving the directory to another user needs root; not root here";
  }
  const passwd *nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(space_.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);
  ExpectRefusedAndUntouched();
}

TEST_F(ForeignNamespace, ASymbolicLinkInPlaceOfTheDirectoryIsRefused) {
  ASSERT_TRUE(QDir(space_).removeRecursively());
  const QString target = runtime_ + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), space_.toLocal8Bit().constData()), 0);
  engine::CreateMemoryMappedFile mm;
  EXPECT_FALSE(OpenPaging(mm, "Planted"));
  EXPECT_EQ(mm.LastMMErrorNumber, ErrorNumber(1207));
  EXPECT_EQ(faults::EntriesOf(target), QStringList());
}

} // namespace
