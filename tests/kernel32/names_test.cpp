// SPDX-License-Identifier: MIT
// Object names and the per-user namespace: which names are one object,
// which fail, that no name reaches outside the namespace directory, that
// the directory is checked before use, and that entries of dead processes
// are reclaimed.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kernel32;
using namespace kernel32_test;

namespace {

// Exercises named 64 KiB mappings and judges each outcome by the handle, the last error and,
// outside Windows, the files in the namespace directory. Create makes the objects; Reach builds on
// it to tell one object from two, and OneObject and TwoObjects fix the answer it expects. Tests
// share the directory and the environment, so several finish by expecting no entries, which needs
// every handle closed, and those that change the directory or XDG_RUNTIME_DIR put it back. The
// Reclaim tests let a HelperProcess hold the name, then kill it.
HANDLE Create(const std::string &name) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, name.c_str());
}

// Whether two names reach one object (one) or two, as expected; a name the
// layer refuses fails either way.
::testing::AssertionResult Reach(const std::string &a, const std::string &b, bool one) {
  HANDLE first = Create(a);
  if (first == nullptr) {
    return ::testing::AssertionFailure() << '"' << a << "\" refused: " << GetLastError();
  }
  // The first handle stays open across this call. Closed earlier, it would free the name, and the
  // second Create would make a fresh object even for an equal name.
  HANDLE second = Create(b);
  if (second == nullptr) {
    // Read before CloseHandle, which may set the last error itself.
    const DWORD error = GetLastError();
    CloseHandle(first);
    return ::testing::AssertionFailure() << '"' << b << "\" refused: " << error;
  }
  // Creating a name that exists still returns a handle; only the last error tells it from a new
  // object, so it is read before the handles are closed.
  const bool foundOne = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(second);
  CloseHandle(first);
  if (foundOne != one) {
    return ::testing::AssertionFailure() << '"' << a << "\" and \"" << b
                                         << (foundOne ? "\" are one object" : "\" are two objects");
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OneObject(const std::string &a, const std::string &b) {
  return Reach(a, b, true);
}

::testing::AssertionResult TwoObjects(const std::string &a, const std::string &b) {
  return Reach(a, b, false);
}

TEST(Names, WhichNamesAreTheSameObject) {
  EXPECT_TRUE(TwoObjects("Name", "name")) << "names are case-sensitive";
  EXPECT_TRUE(TwoObjects("a b", "ab")) << "spaces are part of the name";
  EXPECT_TRUE(TwoObjects(" a", "a"));
  EXPECT_TRUE(OneObject("Local\\obj", "obj"));
  EXPECT_TRUE(OneObject("Session\\1\\obj", "obj"));
  // If only the slash were escaped, "a/b" would be stored as "a%2Fb" and meet the second name, so
  // the percent sign needs escaping too.
  EXPECT_TRUE(TwoObjects("a/b", "a%2Fb")) << "escaping keeps names apart";
  // Both names have 250 characters and differ in the last one alone, so a name cut short on its
  // way to the entry would show as one object.
  EXPECT_TRUE(TwoObjects(std::string(250, 'x'), std::string(249, 'x') + "y"));
  EXPECT_TRUE(NamespaceEntries().empty());
}

// The platform keeps global objects apart from a session's; here there is one
// namespace per user.
TEST(Names, GlobalIsThisUsersNamespaceToo) {
  EXPECT_TRUE(OneObject("Global\\obj", "obj"));
  EXPECT_TRUE(OneObject("Local\\obj", "Global\\obj")) << "both prefixes are this user's";
  EXPECT_TRUE(OneObject("Session\\0\\obj", "Session\\1\\obj")) << "so are all sessions";
}

// The limit is 259 characters with the prefix counted: "Local\" is 6, and 6 + 253 = 259 still
// passes, while 260 fails. After a known prefix is taken off, a remaining backslash makes the name
// a missing path.
TEST(Names, LengthsAndBackslashes) {
  struct Case {
    std::string name;
    DWORD error;
  } cases[] = {
      {std::string(259, 'n'), ERROR_SUCCESS},
      {"Local\\" + std::string(253, 'n'), ERROR_SUCCESS},
      {std::string(260, 'n'), ERROR_FILENAME_EXCED_RANGE},
      {std::string(1000, 'n'), ERROR_FILENAME_EXCED_RANGE},
      {"Session\\1\\obj", ERROR_SUCCESS},
      {"Session\\x\\obj", ERROR_PATH_NOT_FOUND},
      {"Session\\1\\dir\\obj", ERROR_PATH_NOT_FOUND},
      {"dir\\obj", ERROR_PATH_NOT_FOUND},
      {"Local\\dir\\obj", ERROR_PATH_NOT_FOUND},
  };
  for (const Case &c : cases) {
    // No case expects 77, so a successful create must itself set ERROR_SUCCESS for the check below
    // to hold.
    SetLastError(77);
    HANDLE h = Create(c.name);
    EXPECT_EQ(GetLastError(), c.error) << c.name.size() << " " << c.name.substr(0, 20);
    if (h) {
      HANDLE opened = OpenFileMappingA(FILE_MAP_READ, 0, c.name.c_str());
      EXPECT_NE(opened, nullptr) << "found again by its name";
      CloseHandle(opened);
      CloseHandle(h);
    } else {
      EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, c.name.c_str()), nullptr);
      // Opening a refused name gives the same error as creating it, not ERROR_FILE_NOT_FOUND.
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

TEST(Names, NoNameReachesOutsideTheNamespace) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  // Lists the paths under the runtime directory that do not start with NamespaceDir(); rfind with
  // position 0 matches only at the start.
  auto outside = [&] {
    std::vector<std::string> found;
    for (const auto &item : std::filesystem::recursive_directory_iterator(runtime)) {
      if (item.path().string().rfind(NamespaceDir(), 0) != 0) {
        found.push_back(item.path().string());
      }
    }
    return found;
  };
  const std::vector<std::string> before = outside();
  const std::string names[] = {"..",        ".",         "../escape",       "../../escape",
                               "/abs/path", "a/../../b", "ctl\x01\x1f\x7f", "\xe9t\xe9",
                               "%2e%2e",    "-"};
  // All handles stay open until the entries are examined, because an entry goes away with its last
  // handle.
  std::vector<HANDLE> handles;
  for (const std::string &name : names) {
    HANDLE h = Create(name);
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name << " is a fresh object";
    handles.push_back(h);
  }
  // One entry for each name shows that none of them share a file, not even ".." and "%2e%2e".
  EXPECT_EQ(NamespaceEntries().size(), std::size(names));
  for (const auto &entry : NamespaceEntries()) {
    EXPECT_NE(entry, ".");
    EXPECT_NE(entry, "..");
    for (char c : entry) {
      // Works whether char is signed or not: byte 0xE9 is -23 and fails the lower bound, or 233
      // and fails the upper one.
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a control or high byte in " << entry;
    }
  }
  EXPECT_EQ(outside(), before) << "nothing appeared outside the namespace directory";
  for (HANDLE h : handles) {
    CloseHandle(h);
  }
  EXPECT_TRUE(NamespaceEntries().empty());
#endif
}

// A name is kept as Unicode: the process's page (1252 in these tests) reads
// byte 0xC6 as U+00C6, whose UTF-8 names the entry.
TEST(Names, TheEntryIsNamedByTheNamesCharactersInUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  // The expected entry below holds only for this page; another one would turn the same bytes into
  // other characters.
  ASSERT_EQ(GetACP(), 1252u);
  // Page 1252 reads 0x80 as the euro sign U+20AC, in UTF-8 E2 82 AC, hence "%E2%82%AC" at the end
  // of the entry's name.
  HANDLE h = Create("\xC6-\x80");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(NamespaceEntries(), std::vector<std::string>{"m-%C3%86-%E2%82%AC"});
  CloseHandle(h);
#endif
}

// Gives the directory back to this user with mode 0700. TearDown also runs after an ASSERT has
// left the test early, so a mode of 0777 does not make later tests fail.
class NamespaceDirectory : public ::testing::Test {
protected:
  void TearDown() override {
#ifndef _WIN32
    // Some tests leave no directory to give back.
    EXPECT_TRUE(::chown(NamespaceDir().c_str(), ::geteuid(), ::getegid()) == 0 || errno == ENOENT)
        << "owner not restored, errno " << errno;
    ::chmod(NamespaceDir().c_str(), 0700);
#endif
  }
};

TEST_F(NamespaceDirectory, IsPrivateAndCheckedBeforeEveryUse) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  // Held to the end, so "checked" exists throughout and a failed open below can only come from the
  // state of the directory.
  HANDLE h = Create("checked");
  ASSERT_NE(h, nullptr);
  struct stat st;
  // lstat does not follow links, so a symbolic link here would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(NamespaceDir().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  ASSERT_EQ(::chmod(NamespaceDir().c_str(), 0777), 0);
  SetLastError(0);
  EXPECT_EQ(Create("other"), nullptr) << "a directory others can write is refused";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "checked"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_EQ(::chmod(NamespaceDir().c_str(), 0700), 0);

  // Giving a directory to another user takes root's rights, so other users skip this part. The
  // mode is 0700 again by now, which leaves the owner as the only reason for refusal.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(NamespaceDir().c_str(), 65534, 65534), 0);
    EXPECT_EQ(Create("other"), nullptr) << "another user's directory is refused";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "checked"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_EQ(::chown(NamespaceDir().c_str(), 0, 0), 0);
  }
  HANDLE opened = OpenFileMappingA(FILE_MAP_READ, 0, "checked");
  EXPECT_NE(opened, nullptr) << "usable again once it is private";
  CloseHandle(opened);
  CloseHandle(h);
#endif
}

TEST_F(NamespaceDirectory, ASymbolicLinkIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  const std::string target = NamespaceDir() + "-elsewhere";
  ::rmdir(NamespaceDir().c_str());
  // The target is private and this user's own, so only the link itself can cause the refusal. The
  // real directory has to be gone first, or symlink fails because the name is taken.
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), NamespaceDir().c_str()), 0);
  EXPECT_EQ(Create("through-link"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ::unlink(NamespaceDir().c_str());
  ::rmdir(target.c_str());
#endif
}

TEST(Namespace, FallsBackToDevShmWithoutARuntimeDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  // The fallback is shared by every test run of this user, so this test
  // uses a name of its own and leaves the directory to whoever else uses it.
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string fallback = "/dev/shm/tessel-kernel32-" + std::to_string(::geteuid());
  const std::string name = "fallback-object-" + std::to_string(::getpid());
  ::unsetenv("XDG_RUNTIME_DIR");
  HANDLE h = Create(name);
  // EXPECT, not ASSERT, until the variable is set again: returning early would leave later tests
  // without XDG_RUNTIME_DIR.
  EXPECT_NE(h, nullptr);
  struct stat st;
  EXPECT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(FileExists(fallback + "/m-" + name));
  CloseHandle(h);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_FALSE(FileExists(fallback + "/m-" + name)) << "the entry went with its handle";
  ::rmdir(fallback.c_str()); // fails harmlessly while another run uses it
#endif
}

TEST(Namespace, AMissingRuntimeDirectoryIsAMissingPath) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  // Copied into a string, since the pointer from getenv may not survive the setenv below.
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", (runtime + "/not-there").c_str(), 1);
  SetLastError(0);
  EXPECT_EQ(Create("anything"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
#endif
}

TEST(Reclaim, AKilledSoleHolderFreesTheName) {
  HelperProcess helper;
  ASSERT_EQ(helper.Call("mapping - 4 65536 victim"), "ok 0 0");
  ASSERT_EQ(helper.Call("view 0 2 0 0"), "ok 0");
  ASSERT_EQ(helper.Call("write 0 0 old contents"), "ok");
  helper.KillHard();
  // The killed helper never closed its handle, so the name is free only if the layer notices that
  // its holder is dead.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "victim"), nullptr) << "no live process holds it";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The open above may already have cleared the first entry, so a second victim lets Create be the
  // first call to meet a dead one.
  HelperProcess second;
  ASSERT_EQ(second.Call("mapping - 4 65536 victim"), "ok 0 0");
  second.KillHard();
  HANDLE h = Create("victim");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a new object, not the dead one's";
  auto *view = static_cast<char *>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
  EXPECT_EQ(view[0], 0);
  UnmapViewOfFile(view);
  CloseHandle(h);
  EXPECT_TRUE(NamespaceEntries().empty());
}

TEST(Reclaim, ASurvivingHolderKeepsTheNameThenLeavesNothing) {
  HelperProcess helper;
  ASSERT_EQ(helper.Call("mapping - 4 65536 survivor"), "ok 0 0");
  ASSERT_EQ(helper.Call("view 0 2 0 0"), "ok 0");
  ASSERT_EQ(helper.Call("write 0 0 written before"), "ok");
  // Opened before the kill, so the name has a live holder at every moment.
  HANDLE held = OpenFileMappingA(FILE_MAP_READ, 0, "survivor");
  ASSERT_NE(held, nullptr);
  helper.KillHard();
  HANDLE again = OpenFileMappingA(FILE_MAP_READ, 0, "survivor");
  ASSERT_NE(again, nullptr) << "this process still holds the name";
  auto *view = static_cast<char *>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
  // The length is given because a view is raw memory; "written before" has 14 characters.
  EXPECT_EQ(std::string(view, 14), "written before");
  UnmapViewOfFile(view);
  CloseHandle(again);
  // The last handle, so closing it must remove the entry although its creator died.
  CloseHandle(held);
  EXPECT_TRUE(NamespaceEntries().empty());
}

} // namespace
