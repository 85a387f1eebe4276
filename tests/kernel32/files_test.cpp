// SPDX-License-Identifier: MIT
// CreateFileA: dispositions, contents kept, errors, descriptors closed on exec.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/code_page_paths.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kernel32;
using namespace kernel32_test;

namespace {

// Checks CreateFileA against real files: what each disposition does to new and existing files,
// which last-error value comes with the handle, how path bytes turn into names on disk, and
// whether descriptors carry the close-on-exec flag. Tests go mostly through Open, which fills in
// common arguments, and read GetLastError straight after it, before another call can change the
// value. Those that rely on the locale, fork or /proc skip themselves on Windows.
class Files : public ScratchTest {
protected:
  // Hands back the raw result, so the test compares it with INVALID_HANDLE_VALUE and closes it.
  // The default access includes writing; a test that opens a read-only file successfully must ask
  // for GENERIC_READ alone.
  HANDLE Open(const std::string &p, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE,
              DWORD share = FILE_SHARE_READ, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(p.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
};

TEST_F(Files, OpenAlwaysCreatesOrOpensWithContents) {
  // A stale value that a successful creation must overwrite with ERROR_SUCCESS; leaving it alone
  // would show up as 99.
  SetLastError(99);
  HANDLE created = Open(Path("new"), OPEN_ALWAYS);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(FileExists(Path("new")));
  CloseHandle(created);

  WriteFile(Path("old"), "contents");
  HANDLE existing = Open(Path("old"), OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS);
  ASSERT_NE(existing, INVALID_HANDLE_VALUE);
  // A successful open also sets a nonzero last error here, so only the handle tells success from
  // failure.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(existing);
  EXPECT_EQ(ReadFile(Path("old")), "contents") << "neither emptied nor shortened";
}

TEST_F(Files, OtherDispositions) {
  WriteFile(Path("old"), "contents");
  EXPECT_EQ(Open(Path("old"), CREATE_NEW), INVALID_HANDLE_VALUE);
  // ERROR_FILE_EXISTS goes with the failed CREATE_NEW; the CREATE_ALWAYS below succeeds on the
  // same file and reports ERROR_ALREADY_EXISTS instead.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Open(Path("missing"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE h = Open(Path("old"), CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(FileSize(Path("old")), 0) << "CREATE_ALWAYS empties an existing file";
}

#ifndef _WIN32
// The names on disk, byte for byte.
std::vector<std::string> EntriesOf(const std::string &directory) {
  std::vector<std::string> names;
  // The iterator promises no order, which is harmless as long as callers expect a single entry.
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}
#endif

// A path in the code page names the file the system knows by its UTF-8 name:
// an existing folder with letters of the page is found, a new file is made
// under the UTF-8 name, and that file is opened again by the same bytes.
TEST_F(Files, APathInTheLocalesPageIsTheFileSystemsUtf8Name) {
#ifdef _WIN32
  GTEST_SKIP() << "the page follows the Linux locale";
#else
  ASSERT_EQ(Dir().find_first_of("\x80"), std::string::npos);
  for (const CodePagePathCase &c : kCodePagePathCases) {
    SCOPED_TRACE(c.locale);
    std::filesystem::create_directory(Path(c.folder));
    ScopedEnvironment environment;
    // Set before the helper starts, because a process receives its environment at launch; hence
    // also a new helper for each locale.
    environment.Set("LC_ALL", c.locale);
    HelperProcess helper;
    const std::string inPage = Dir() + "/" + c.folderInPage + "/" + c.fileInPage;
    // The 4 is OPEN_ALWAYS, which may create the file. The second call passes 3, OPEN_EXISTING, so
    // it can succeed only if the same bytes lead to a file already there.
    const std::string created = helper.Call("file 0xC0000000 1 4 0x10000080 " + inPage);
    EXPECT_EQ(created, "ok 0 0");
    EXPECT_EQ(helper.Call("close 0"), "ok");
    // Comparing the whole listing also catches a file created under the raw page bytes, which
    // would appear with another name.
    EXPECT_EQ(EntriesOf(Path(c.folder)), std::vector<std::string>{c.file});
    const std::string opened = helper.Call("file 0xC0000000 1 3 0x80 " + inPage);
    EXPECT_EQ(opened.rfind("ok ", 0), 0u) << opened << ": the same bytes name the same file";
  }
#endif
}

TEST_F(Files, FailuresCarryThePlatformNumbers) {
  std::filesystem::create_directory(Path("dir"));
  WriteFile(Path("readonly"), "x");
  ::chmod(Path("readonly").c_str(), 0444);
  // The paths cover a missing parent, an empty name, a file used as a folder, a folder itself and
  // a file of mode 0444. A folder is refused even for GENERIC_READ, though a POSIX open for
  // reading would accept it. Mode 0444 must be refused for root as well, whom the system would let
  // write.
  struct Case {
    std::string path;
    DWORD access;
    DWORD error;
  } cases[] = {
      {Path("no-such-dir/file"), GENERIC_READ | GENERIC_WRITE, ERROR_PATH_NOT_FOUND},
      {"", GENERIC_READ | GENERIC_WRITE, ERROR_PATH_NOT_FOUND},
      {Path("readonly/below"), GENERIC_READ, ERROR_PATH_NOT_FOUND},
      {Path("dir"), GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {Path("dir"), GENERIC_READ, ERROR_ACCESS_DENIED},
      {Path("readonly"), GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    // Neighbouring cases expect the same number, so without the reset a call that set nothing
    // could pass on the value of the case before.
    SetLastError(0);
    EXPECT_EQ(Open(c.path, OPEN_ALWAYS, c.access), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  SetLastError(0);
  // Called directly because Open takes a std::string, which cannot be built from a null pointer.
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // FILE_ATTRIBUTE_READONLY binds later opens, not the handle that creates the file.
  HANDLE made = Open(Path("made-readonly"), CREATE_NEW, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << "the creating open may write";
  CloseHandle(made);
  EXPECT_EQ(Open(Path("made-readonly"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "later ones may not";

  HANDLE reading = Open(Path("readonly"), OPEN_EXISTING, GENERIC_READ);
  EXPECT_NE(reading, INVALID_HANDLE_VALUE) << "a read-only file opens for reading";
  CloseHandle(reading);
}

TEST_F(Files, NoPermissionIsAccessDenied) {
#ifdef _WIN32
  GTEST_SKIP() << "runs as another user in a forked child";
#else
  WriteFile(Path("private"), "x");
  ::chmod(Path("private").c_str(), 0600);
  // Run as another user (or, unprivileged, against a file without permission)
  // in a child, which reports the last error in its exit status.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, so it never runs the fixture's teardown or reports as a
  // second test runner.
  if (child == 0) {
    // Root passes permission checks, so it first becomes user 65534. The group has to change
    // first, as the right to do so is lost with the user. Status 250 marks a failed switch and
    // cannot be mistaken for ERROR_ACCESS_DENIED, which is 5.
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(250);
      }
    } else {
      ::chmod(Path("private").c_str(), 0);
    }
    HANDLE h = CreateFileA(Path("private").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::_exit(h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ERROR_ACCESS_DENIED));
#endif
}

TEST_F(Files, ReadOnlyFileSystemIsAccessDenied) {
#ifdef _WIN32
  GTEST_SKIP() << "looks for a read-only mount in /proc";
#else
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, options, rest;
  std::string readOnly;
  // The getline swallows the remaining fields, so the next round starts at a new line.
  while (mounts >> device >> point >> type >> options && std::getline(mounts, rest)) {
    // Matches "ro" alone or in front, as in "ro,nosuid", but not an option that merely contains
    // it, such as "errors=remount-ro".
    bool ro = options == "ro" || options.rfind("ro,", 0) == 0;
    // The mount table writes spaces and the like as backslash escapes, so such a point is not
    // usable as a path.
    if (ro && type != "proc" && type != "sysfs" && point.find("\\") == std::string::npos &&
        ::access(point.c_str(), F_OK) == 0) {
      struct stat st;
      // A single file can be a mount point too, but the test needs a folder to put a name under.
      if (::stat(point.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        readOnly = point;
        break;
      }
    }
  }
  if (readOnly.empty()) {
    GTEST_SKIP() << "no read-only file system mounted here";
  }
  // The name should not exist, so OPEN_ALWAYS has to attempt a creation, which the file system
  // refuses.
  HANDLE h = Open(readOnly + "/kernel32-test-file", OPEN_ALWAYS);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << readOnly;
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << readOnly;
#endif
}

TEST_F(Files, DescriptorsAreClosedOnExec) {
#ifdef _WIN32
  GTEST_SKIP() << "reads descriptors in /proc";
#else
  HANDLE h = Open(Path("f"), OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0, 4096, "cloexec-check");
  ASSERT_NE(m, nullptr);
  int checked = 0;
  DIR *fds = ::opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (struct dirent *item = ::readdir(fds)) {
    if (item->d_name[0] == '.') {
      continue;
    }
    int fd = std::atoi(item->d_name);
    char target[PATH_MAX] = {};
    std::string link = std::string("/proc/self/fd/") + item->d_name;
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) {
      continue;
    }
    std::string t = target;
    // Judges only the file and the library's own descriptors, since others in the process may lack
    // the flag.
    if (t == Path("f") || t.find("tessel-kernel32") != std::string::npos) {
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << t;
      ++checked;
    }
  }
  ::closedir(fds);
  // Without a minimum the test would pass when no link matched at all.
  EXPECT_GE(checked, 2);
  CloseHandle(m);
  CloseHandle(h);
#endif
}

} // namespace
