// SPDX-License-Identifier: MIT
// Entries left by processes that died are reclaimed without a scan of the
// whole namespace on every call: a few at each process's first use of the
// namespace, going on where the one before stopped, and any one when its name
// is next created or opened.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kernel32;
using namespace kernel32_test;

namespace {

bool HasEntry(const std::string &fileName) {
  const auto entries = NamespaceEntries();
  return std::find(entries.begin(), entries.end(), fileName) != entries.end();
}

TEST(StaleNames, AProcesssFirstUseReclaimsWhatTheDeadLeft) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  HelperProcess dying;
  for (const char *name : {"left-1", "left-2"}) {
    ASSERT_EQ(dying.Call(std::string("mapping - 4 65536 ") + name).substr(0, 3), "ok ");
  }
  dying.KillHard();
  ASSERT_TRUE(HasEntry("m-left-1"));
  ASSERT_TRUE(HasEntry("m-left-2"));

  HelperProcess fresh;
  ASSERT_EQ(fresh.Call("mapping - 4 65536 alive"), "ok 0 0");
  EXPECT_FALSE(HasEntry("m-left-1")) << "the first use in a process sweeps the namespace";
  EXPECT_FALSE(HasEntry("m-left-2"));
  EXPECT_TRUE(HasEntry("m-alive"));
#endif
}

// More stale entries than one first use looks at: each process that starts
// takes the next few, so a handful of starts leaves none.
TEST(StaleNames, FirstUsesOfSeveralProcessesTakeTurnsThroughTheNamespace) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  constexpr int kLeft = 12;
  HelperProcess dying;
  for (int i = 0; i < kLeft; ++i) {
    ASSERT_EQ(dying.Call("mapping - 4 65536 many-" + std::to_string(i)).substr(0, 3), "ok ");
  }
  dying.KillHard();
  auto staleLeft = [] {
    const auto entries = NamespaceEntries();
    return std::count_if(entries.begin(), entries.end(),
                         [](const std::string &e) { return e.rfind("m-many-", 0) == 0; });
  };
  ASSERT_EQ(staleLeft(), kLeft);
  int starts = 0;
  while (staleLeft() > 0 && starts < 3 * kLeft) {
    HelperProcess fresh;
    ASSERT_EQ(fresh.Call("mapping - 4 65536 fresh"), "ok 0 0");
    ++starts;
  }
  EXPECT_EQ(staleLeft(), 0);
  EXPECT_GT(starts, 1) << "one first use looks at a bounded slice, not the whole namespace";
  EXPECT_LE(starts, kLeft) << "each first use goes on where the one before stopped";
#endif
}

TEST(StaleNames, AStaleNameIsReclaimedWhenItIsNextUsed) {
  HANDLE mine = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "own");
  ASSERT_NE(mine, nullptr) << "this process has used the namespace before the death below";
  HelperProcess dying;
  ASSERT_EQ(dying.Call("mapping - 4 65536 reused"), "ok 0 0");
  dying.KillHard();

  HANDLE again =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "reused");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a new object, not the dead one's";
  CloseHandle(again);
  CloseHandle(mine);
  EXPECT_FALSE(HasEntry("m-reused"));
  EXPECT_FALSE(HasEntry("m-own"));
}

// The directory is held open between calls, but only while its path still
// leads to it: objects made after it was replaced go into the new one, where
// other processes look for them.
TEST(HeldNamespace, ADirectoryReplacedBetweenCallsIsNotUsedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "checks our namespace directory";
#else
  HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "a");
  ASSERT_NE(first, nullptr);
  CloseHandle(first);
  const std::string moved = NamespaceDir() + "-moved";
  ASSERT_EQ(::rename(NamespaceDir().c_str(), moved.c_str()), 0);
  ASSERT_EQ(::mkdir(NamespaceDir().c_str(), 0700), 0);

  HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "b");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(HasEntry("m-b")) << "the object went into the directory that was replaced";
  HelperProcess other;
  EXPECT_EQ(other.Call("open 4 b"), "ok 0") << "another process finds it";
  CloseHandle(second);
  ::rmdir(moved.c_str());
#endif
}

} // namespace
