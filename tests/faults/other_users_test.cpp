// SPDX-License-Identifier: MIT
// Files of one user stay that user's, tried with a second real user: the
// temporary directory is the user's own, new files are private, a file that
// another user planted in a directory everyone may write is not written to, and
// a directory that another user took first is refused with a text that names it
// and its owner. The other user acts in a child process that has given up root
// (setuid), so these tests need root and are skipped without it.
#include "engine/create_memory_mapped_file.h"
#include "fault_support.h"
#include "platform/kernel32/kernel32.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using faults::ErrorNumber;

// Sets or clears an environment variable for one scope.
class EnvironmentOverride {
public:
  EnvironmentOverride(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) {
      old_ = old;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentOverride() {
    if (had_) {
      ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvironmentOverride(const EnvironmentOverride &) = delete;
  EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

mode_t ModeOf(const std::string &path) {
  struct stat st = {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

uid_t OwnerOf(const std::string &path) {
  struct stat st = {};
  ::lstat(path.c_str(), &st);
  return st.st_uid;
}

std::string TempPath() {
  char buffer[kernel32::MAX_PATH + 1] = {};
  const kernel32::DWORD n = kernel32::GetTempPathA(kernel32::MAX_PATH, buffer);
  return std::string(buffer, n);
}

// The file opened for reading and writing, made when it is missing.
kernel32::HANDLE OpenReadWrite(const std::string &path) {
  return kernel32::CreateFileA(path.c_str(), kernel32::GENERIC_READ | kernel32::GENERIC_WRITE,
                               kernel32::FILE_SHARE_READ, nullptr, kernel32::OPEN_ALWAYS,
                               kernel32::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens a 64 K view at offset 0 through the writer's engine, of a file of the
// window's kind (0 regular, 1 delete-on-close, 2 the paging file).
bool OpenThroughEngine(engine::CreateMemoryMappedFile &mm, std::int32_t kind,
                       std::int32_t fileSizeK, std::int32_t startRegion, std::u16string name,
                       std::u16string permanent = {}) {
  mm.SetMapFileSize(fileSizeK);
  mm.SetMapStartRegion(startRegion);
  mm.SetMapBytesToMap(64);
  mm.SetMapOffset(0);
  return mm.OpenMMFile(kind, permanent, name);
}

// A second real user and a directory that everyone may write, with the
// sticky bit, as /tmp and /dev/shm are.
class OtherUser : public testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "acting as a second user needs root; not root here";
    }
    const passwd *other = ::getpwnam("nobody");
    ASSERT_NE(other, nullptr);
    otherUid_ = other->pw_uid;
    otherGid_ = other->pw_gid;
    otherName_ = other->pw_name;
    // Under /tmp, so that the other user can reach it.
    char pattern[] = "/tmp/tessel-shared.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shared_ = pattern;
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
  }
  void TearDown() override {
    if (!shared_.empty()) {
      QDir(QString::fromStdString(shared_)).removeRecursively();
    }
  }

  // Runs act() as the other user, in a child process, and reports whether it
  // succeeded. The child makes system calls only.
  bool AsOtherUser(const std::function<bool()> &act) {
    const pid_t child = ::fork();
    if (child == 0) {
      const bool dropped =
          ::setgroups(0, nullptr) == 0 && ::setgid(otherGid_) == 0 && ::setuid(otherUid_) == 0;
      ::_exit(dropped && act() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
  bool PlantFile(const std::string &path, const char *contents) {
    return AsOtherUser([&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      const auto length = static_cast<ssize_t>(std::strlen(contents));
      const bool written = fd >= 0 && ::write(fd, contents, length) == length;
      return ::close(fd) == 0 && written;
    });
  }
  bool PlantDirectory(const std::string &path) {
    return AsOtherUser([&] { return ::mkdir(path.c_str(), 0700) == 0; });
  }
  // "<number> <description>" of an engine's open of the given kind, made by a
  // third user who is not root, in a child process.
  std::string DescriptionAsVictim(std::int32_t kind) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
      return "<no pipe>";
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kVictimId) != 0 || ::setuid(kVictimId) != 0) {
        ::_exit(1);
      }
      engine::CreateMemoryMappedFile mm;
      const bool opened = OpenThroughEngine(mm, kind, 128, 1, u"Locked out");
      const std::string text =
          opened ? std::string("opened")
                 : std::to_string(mm.LastMMErrorNumber) + " " +
                       QString::fromStdU16String(mm.LastMMErrorDescription).toStdString();
      const bool written =
          ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
  }
  static constexpr uid_t kVictimId = 54321;

  // "<path>, the directory of this user's <purpose>, belongs to user nobody (uid 65534)."
  std::string ForeignDirectoryText(const std::string &path, const char *purpose) const {
    return path + ", the directory of this user's " + purpose + ", belongs to user " + otherName_ +
           " (uid " + std::to_string(otherUid_) + ").";
  }

  uid_t otherUid_ = 0;
  gid_t otherGid_ = 0;
  std::string otherName_;
  std::string shared_;
};

TEST_F(OtherUser, ThePermanentFilesDefaultAndDeleteOnCloseFilesAreInAPrivateDirectory) {
  const std::string runtime = shared_ + "/runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  EnvironmentOverride noTmpdir("TMPDIR", nullptr);
  EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());

  const std::string temp = TempPath();
  EXPECT_EQ(temp, runtime + "/tessel-tmp/");
  EXPECT_EQ(ModeOf(temp), 0700u);
  EXPECT_EQ(OwnerOf(temp), ::geteuid());

  // A delete-on-close mapping's file is made there, private, and goes with it.
  engine::CreateMemoryMappedFile mm;
  ASSERT_TRUE(OpenThroughEngine(mm, 1, 128, 1, u"Private temporary"));
  const QStringList made = faults::EntriesOf(QString::fromStdString(temp), {"MM_*"});
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(ModeOf(temp + made.first().toStdString()), 0600u);
  ASSERT_TRUE(mm.CloseMMFile());
  EXPECT_EQ(faults::EntriesOf(QString::fromStdString(temp)), QStringList());
  EXPECT_TRUE(AsOtherUser([&] { return ::access(temp.c_str(), X_OK) != 0; }))
      << "the other user can enter the temporary directory";
}

TEST_F(OtherUser, NewFilesAreTheUsersAlone) {
  const std::string path = shared_ + "/new.dat";
  const mode_t umask = ::umask(0);
  kernel32::HANDLE file = OpenReadWrite(path);
  ::umask(umask);
  ASSERT_NE(file, kernel32::INVALID_HANDLE_VALUE);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_NE(kernel32::CloseHandle(file), 0);
  EXPECT_TRUE(AsOtherUser([&] { return ::open(path.c_str(), O_RDONLY) < 0; }))
      << "the other user can read the new file";
}

// A directory that users other than the file's owner may write: whoever may
// write it may have put the file there, or may swap it at will.
struct SharedDirectoryCase {
  const char *what;
  mode_t mode;
  bool otherUsersGroup; // the directory's group is the other user's
};

class PlantedFile : public OtherUser, public testing::WithParamInterface<SharedDirectoryCase> {};

TEST_P(PlantedFile, IsNotWrittenToAndTheRefusalNamesItsOwner) {
  const SharedDirectoryCase &c = GetParam();
  const std::string folder = shared_ + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), c.otherUsersGroup ? otherGid_ : ::getegid()), 0);
  ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
  const std::string planted = folder + "/Temp.Fil";
  ASSERT_TRUE(PlantFile(planted, "planted"));
  ASSERT_EQ(OwnerOf(planted), otherUid_);

  kernel32::SetLastError(0);
  EXPECT_EQ(OpenReadWrite(planted), kernel32::INVALID_HANDLE_VALUE);
  EXPECT_EQ(kernel32::GetLastError(), kernel32::ERROR_ACCESS_DENIED);
  const std::string refusal = "Access is denied. " + planted + " belongs to user " + otherName_ +
                              " (uid " + std::to_string(otherUid_) +
                              ") in a directory that other users may write: it is not opened for "
                              "writing.";
  char text[512] = {};
  kernel32::FormatMessageA(kernel32::FORMAT_MESSAGE_FROM_SYSTEM |
                               kernel32::FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, kernel32::ERROR_ACCESS_DENIED, 0, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(text), refusal + "\r\n");

  // The writer's engine, as the window's Regular kind opens it: the text says
  // whose file it is.
  engine::CreateMemoryMappedFile mm;
  EXPECT_FALSE(OpenThroughEngine(mm, 0, 128, 0, u"Planted permanent",
                                 std::u16string(planted.begin(), planted.end())));
  EXPECT_EQ(mm.LastMMErrorNumber, ErrorNumber(1206));
  const std::string expected = "Error creating the memory mapping -- " + refusal;
  EXPECT_TRUE(
      mm.LastMMErrorDescription.starts_with(std::u16string(expected.begin(), expected.end())))
      << QString::fromStdU16String(mm.LastMMErrorDescription).toStdString();

  QFile file(QString::fromStdString(planted));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("planted"));

  // Reading it is no risk, and a file of the user's own there opens as ever.
  kernel32::HANDLE reading = kernel32::CreateFileA(
      planted.c_str(), kernel32::GENERIC_READ, kernel32::FILE_SHARE_READ, nullptr,
      kernel32::OPEN_EXISTING, kernel32::FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reading, kernel32::INVALID_HANDLE_VALUE);
  kernel32::CloseHandle(reading);
  const std::string own = folder + "/own.dat";
  kernel32::HANDLE writing = OpenReadWrite(own);
  EXPECT_NE(writing, kernel32::INVALID_HANDLE_VALUE);
  kernel32::CloseHandle(writing);
}

INSTANTIATE_TEST_SUITE_P(SharedDirectories, PlantedFile,
                         testing::Values(SharedDirectoryCase{"StickyWorldWritable", 01777, false},
                                         SharedDirectoryCase{"WorldWritable", 0777, false},
                                         SharedDirectoryCase{"GroupWritable", 0770, true}),
                         [](const auto &info) { return std::string(info.param.what); });

// In a sticky directory only its owner can swap a file: a file of the
// directory's owner there is theirs to share, and opens.
TEST_F(OtherUser, AFileOfAStickyDirectorysOwnerOpens) {
  const std::string folder = shared_ + "/theirs";
  ASSERT_TRUE(AsOtherUser([&] { return ::mkdir(folder.c_str(), 0700) == 0; }));
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string given = folder + "/given.dat";
  ASSERT_TRUE(PlantFile(given, "given"));
  kernel32::HANDLE file = OpenReadWrite(given);
  EXPECT_NE(file, kernel32::INVALID_HANDLE_VALUE);
  kernel32::CloseHandle(file);
}

TEST_F(OtherUser, AnotherUsersFileInADirectoryThatIsNotSharedOpensAsEver) {
  const std::string mine = shared_ + "/mine";
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  const std::string path = mine + "/given.dat";
  QFile made(QString::fromStdString(path));
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  ASSERT_EQ(::chown(path.c_str(), otherUid_, otherGid_), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  kernel32::HANDLE file = OpenReadWrite(path);
  EXPECT_NE(file, kernel32::INVALID_HANDLE_VALUE);
  kernel32::CloseHandle(file);
}

// Without a runtime directory of its own, the user's directories have names
// in a directory everyone may write; another user who takes a name first
// locks the user out. The refusal names the directory and its owner.
TEST_F(OtherUser, ADirectoryTakenFirstByAnotherUserIsRefusedByNameAndOwner) {
  EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", shared_.c_str());
  EnvironmentOverride noTmpdir("TMPDIR", nullptr);
  const std::string space = shared_ + "/tessel-kernel32";
  const std::string temp = shared_ + "/tessel-tmp";
  ASSERT_TRUE(PlantDirectory(space));
  ASSERT_TRUE(PlantDirectory(temp));

  engine::CreateMemoryMappedFile mm;
  EXPECT_FALSE(OpenThroughEngine(mm, 2, 64, 0, u"Locked out"));
  EXPECT_EQ(mm.LastMMErrorNumber, ErrorNumber(1207));
  const std::string expected = "Error calling CreateMemMapping -- Access is denied. " +
                               ForeignDirectoryText(space, "named objects");
  EXPECT_TRUE(
      mm.LastMMErrorDescription.starts_with(std::u16string(expected.begin(), expected.end())))
      << QString::fromStdU16String(mm.LastMMErrorDescription).toStdString();
  kernel32::SetLastError(0);
  EXPECT_EQ(kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, "Locked out"), nullptr);
  EXPECT_EQ(kernel32::GetLastError(), kernel32::ERROR_ACCESS_DENIED);

  kernel32::SetLastError(0);
  char buffer[kernel32::MAX_PATH + 1] = {};
  EXPECT_EQ(kernel32::GetTempPathA(kernel32::MAX_PATH, buffer), 0u);
  EXPECT_EQ(kernel32::GetLastError(), kernel32::ERROR_ACCESS_DENIED);
  char text[256] = {};
  kernel32::FormatMessageA(kernel32::FORMAT_MESSAGE_FROM_SYSTEM |
                               kernel32::FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, kernel32::ERROR_ACCESS_DENIED, 0, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(text),
            "Access is denied. " + ForeignDirectoryText(temp, "temporary files") + "\r\n");
  // The detail belongs to that failure only.
  kernel32::SetLastError(kernel32::ERROR_FILE_NOT_FOUND);
  kernel32::SetLastError(kernel32::ERROR_ACCESS_DENIED);
  kernel32::FormatMessageA(kernel32::FORMAT_MESSAGE_FROM_SYSTEM |
                               kernel32::FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, kernel32::ERROR_ACCESS_DENIED, 0, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(text), "Access is denied.\r\n");

  EXPECT_EQ(faults::EntriesOf(QString::fromStdString(space)), QStringList());
}

// The same refusals as a user who is not root sees them (root may open any
// directory, so the test above goes further than a user does): the engine's
// text carries the layer's detail and nothing after it, and a directory that
// a run as root with the user's environment left behind (sudo -E) comes with
// the one command that removes it.
TEST_F(OtherUser, AUserLockedOutIsToldWhoseDirectoryItIsAndNothingElse) {
  EnvironmentOverride noTmpdir("TMPDIR", nullptr);
  struct Case {
    const char *what;
    bool byRoot;
    std::string runtime;
  };
  // Under a long path the text is longer than the 256 characters a system
  // text takes; it is told whole all the same.
  const std::string deep = shared_ + "/" + std::string(200, 'r');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(deep.c_str(), 01777), 0);
  for (const Case &c :
       {Case{"taken by another user", false, shared_}, Case{"left by root", true, shared_},
        Case{"taken by another user, under a long path", false, deep}}) {
    SCOPED_TRACE(c.what);
    EnvironmentOverride caseRuntime("XDG_RUNTIME_DIR", c.runtime.c_str());
    const std::string space = c.runtime + "/tessel-kernel32";
    const std::string temp = c.runtime + "/tessel-tmp";
    if (c.byRoot) {
      ASSERT_EQ(::mkdir(space.c_str(), 0700), 0);
      ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    } else {
      ASSERT_TRUE(PlantDirectory(space));
      ASSERT_TRUE(PlantDirectory(temp));
    }
    auto owned = [&](const std::string &path, const char *purpose) {
      return c.byRoot ? path + ", the directory of this user's " + purpose +
                            ", belongs to user root (uid 0). To remove it: sudo rm -r " + path
                      : ForeignDirectoryText(path, purpose);
    };
    const std::string paging = DescriptionAsVictim(2);
    EXPECT_EQ(paging, "-2147220297 Error calling CreateMemMapping -- Access is denied. " +
                          owned(space, "named objects"));
    const std::string temporary = DescriptionAsVictim(1);
    EXPECT_EQ(temporary,
              "-2147220299 Could not create a temporary file name. -- Access is denied. " +
                  owned(temp, "temporary files"));
    ASSERT_EQ(::rmdir(space.c_str()), 0);
    ASSERT_EQ(::rmdir(temp.c_str()), 0);
  }
}

} // namespace
