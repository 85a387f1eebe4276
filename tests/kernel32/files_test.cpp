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

class Files : public ScratchTest {
protected:
  HANDLE open(const std::string &p, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE,
              DWORD share = FILE_SHARE_READ, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(p.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
};

TEST_F(Files, OpenAlwaysCreatesOrOpensWithContents) {
  SetLastError(99);
  HANDLE created = open(path("new"), OPEN_ALWAYS);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(file_exists(path("new")));
  CloseHandle(created);

  write_file(path("old"), "contents");
  HANDLE existing = open(path("old"), OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS);
  ASSERT_NE(existing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(existing);
  EXPECT_EQ(read_file(path("old")), "contents") << "neither emptied nor shortened";
}

TEST_F(Files, OtherDispositions) {
  write_file(path("old"), "contents");
  EXPECT_EQ(open(path("old"), CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(open(path("missing"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE h = open(path("old"), CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(file_size(path("old")), 0) << "CREATE_ALWAYS empties an existing file";
}

#ifndef _WIN32
// The names on disk, byte for byte.
std::vector<std::string> entries_of(const std::string &directory) {
  std::vector<std::string> names;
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
  ASSERT_EQ(dir().find_first_of("\x80"), std::string::npos);
  for (const CodePagePathCase &c : kCodePagePathCases) {
    SCOPED_TRACE(c.locale);
    std::filesystem::create_directory(path(c.folder));
    ScopedEnvironment environment;
    environment.Set("LC_ALL", c.locale);
    HelperProcess helper;
    const std::string inPage = dir() + "/" + c.folderInPage + "/" + c.fileInPage;
    const std::string created = helper.call("file 0xC0000000 1 4 0x10000080 " + inPage);
    EXPECT_EQ(created, "ok 0 0");
    EXPECT_EQ(helper.call("close 0"), "ok");
    EXPECT_EQ(entries_of(path(c.folder)), std::vector<std::string>{c.file});
    const std::string opened = helper.call("file 0xC0000000 1 3 0x80 " + inPage);
    EXPECT_EQ(opened.rfind("ok ", 0), 0u) << opened << ": the same bytes name the same file";
  }
#endif
}

TEST_F(Files, FailuresCarryThePlatformNumbers) {
  std::filesystem::create_directory(path("dir"));
  write_file(path("readonly"), "x");
  ::chmod(path("readonly").c_str(), 0444);
  struct Case {
    std::string path;
    DWORD access;
    DWORD error;
  } cases[] = {
      {path("no-such-dir/file"), GENERIC_READ | GENERIC_WRITE, ERROR_PATH_NOT_FOUND},
      {"", GENERIC_READ | GENERIC_WRITE, ERROR_PATH_NOT_FOUND},
      {path("readonly/below"), GENERIC_READ, ERROR_PATH_NOT_FOUND},
      {path("dir"), GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {path("dir"), GENERIC_READ, ERROR_ACCESS_DENIED},
      {path("readonly"), GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(open(c.path, OPEN_ALWAYS, c.access), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  SetLastError(0);
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  HANDLE made = open(path("made-readonly"), CREATE_NEW, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << "the creating open may write";
  CloseHandle(made);
  EXPECT_EQ(open(path("made-readonly"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "later ones may not";

  HANDLE reading = open(path("readonly"), OPEN_EXISTING, GENERIC_READ);
  EXPECT_NE(reading, INVALID_HANDLE_VALUE) << "a read-only file opens for reading";
  CloseHandle(reading);
}

TEST_F(Files, NoPermissionIsAccessDenied) {
#ifdef _WIN32
  GTEST_SKIP() << "runs as another user in a forked child";
#else
  write_file(path("private"), "x");
  ::chmod(path("private").c_str(), 0600);
  // Run as another user (or, unprivileged, against a file without permission)
  // in a child, which reports the last error in its exit status.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(250);
    } else {
      ::chmod(path("private").c_str(), 0);
    }
    HANDLE h = CreateFileA(path("private").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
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
  std::string read_only;
  while (mounts >> device >> point >> type >> options && std::getline(mounts, rest)) {
    bool ro = options == "ro" || options.rfind("ro,", 0) == 0;
    if (ro && type != "proc" && type != "sysfs" && point.find("\\") == std::string::npos &&
        ::access(point.c_str(), F_OK) == 0) {
      struct stat st;
      if (::stat(point.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        read_only = point;
        break;
      }
    }
  }
  if (read_only.empty())
    GTEST_SKIP() << "no read-only file system mounted here";
  HANDLE h = open(read_only + "/kernel32-test-file", OPEN_ALWAYS);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << read_only;
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << read_only;
#endif
}

TEST_F(Files, DescriptorsAreClosedOnExec) {
#ifdef _WIN32
  GTEST_SKIP() << "reads descriptors in /proc";
#else
  HANDLE h = open(path("f"), OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0, 4096, "cloexec-check");
  ASSERT_NE(m, nullptr);
  int checked = 0;
  DIR *fds = ::opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (struct dirent *item = ::readdir(fds)) {
    if (item->d_name[0] == '.')
      continue;
    int fd = std::atoi(item->d_name);
    char target[PATH_MAX] = {};
    std::string link = std::string("/proc/self/fd/") + item->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0)
      continue;
    std::string t = target;
    if (t == path("f") || t.find("tessel-kernel32") != std::string::npos) {
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << t;
      ++checked;
    }
  }
  ::closedir(fds);
  EXPECT_GE(checked, 2);
  CloseHandle(m);
  CloseHandle(h);
#endif
}

} // namespace
