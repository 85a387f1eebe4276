// SPDX-License-Identifier: MIT
// RtlMoveMemory and RtlZeroMemory: plain copies when all is well, ERROR_NOACCESS
// instead of a crash when a view faults, and other faults left to whoever
// handled them before.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

using namespace kernel32;
using namespace kernel32_test;

namespace {

class GuardedMemory : public ScratchTest {
protected:
  // A file-backed view of two allocation units over path("backing").
  char *MapFile() {
    file_ = CreateFileA(Path("backing").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, 2 * 65536, nullptr);
    return static_cast<char *>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
  }
  void TearDown() override {
    if (mapping_) {
      CloseHandle(mapping_);
    }
    if (file_) {
      CloseHandle(file_);
    }
    ScratchTest::TearDown();
  }
  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
};

TEST_F(GuardedMemory, CopiesAndZeroesWithoutTouchingTheLastError) {
  char buffer[16] = "abcdefghijklmno";
  SetLastError(31);
  RtlMoveMemory(buffer + 2, buffer, 8); // overlapping, as memmove
  EXPECT_STREQ(buffer, "ababcdefghklmno");
  RtlZeroMemory(buffer + 4, 3);
  EXPECT_EQ(std::memcmp(buffer, "abab\0\0\0fghklmno", 16), 0);
  RtlMoveMemory(nullptr, nullptr, 0);
  EXPECT_EQ(GetLastError(), 31u);
}

TEST_F(GuardedMemory, ATruncationByAnotherProcessBecomesNoAccess) {
#ifdef _WIN32
  GTEST_SKIP() << "cuts a file under a live view, which the platform refuses (1224)";
#else
  char *view = MapFile();
  ASSERT_NE(view, nullptr);
  std::memcpy(view + 65536, "before", 6);
  HelperProcess helper;
  ASSERT_EQ(helper.Call("truncate 0 " + Path("backing")), "ok");

  char copy[6];
  SetLastError(0);
  RtlMoveMemory(copy, view + 65536, sizeof copy);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  SetLastError(0);
  RtlMoveMemory(view + 100, "after", 5);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  SetLastError(0);
  RtlZeroMemory(view, 2 * 65536);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);

  // The guard stays armed for the next fault, and plain copies still work.
  SetLastError(0);
  RtlMoveMemory(copy, view, sizeof copy);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  SetLastError(0);
  RtlMoveMemory(copy, "plain!", sizeof copy);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(UnmapViewOfFile(view));
#endif
}

TEST_F(GuardedMemory, TheGuardIsPerThread) {
#ifdef _WIN32
  GTEST_SKIP() << "cuts a file under a live view, which the platform refuses (1224)";
#else
  char *view = MapFile();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(::truncate(Path("backing").c_str(), 0), 0);
  DWORD results[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = std::thread([&, i] {
      char copy[64];
      for (int round = 0; round < 50; ++round) {
        SetLastError(0);
        RtlMoveMemory(copy, view + i * 1000, sizeof copy);
        if (GetLastError() != ERROR_NOACCESS) {
          return;
        }
        SetLastError(0);
        RtlMoveMemory(copy, "fine", 4);
        if (GetLastError() != ERROR_SUCCESS) {
          return;
        }
      }
      results[i] = ERROR_NOACCESS;
    });
  }
  for (auto &t : threads) {
    t.join();
  }
  for (DWORD r : results) {
    EXPECT_EQ(r, ERROR_NOACCESS);
  }
  UnmapViewOfFile(view);
#endif
}

TEST(GuardedFaults, AFaultOutsideACopyReachesTheEarlierHandler) {
#ifdef _WIN32
  GTEST_SKIP() << "checks signal handlers";
#else
  HelperProcess chain({"--fault-chain"});
  int status = chain.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);

  HelperProcess plain({"--fault-default"});
  status = plain.Wait();
  // Without a handler of its own the process dies of the fault (or, under a
  // sanitizer, its handler reports it and exits); it never goes on unharmed.
  const bool died = WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
  const bool reported = WIFEXITED(status) && WEXITSTATUS(status) != 0;
  EXPECT_TRUE(died || reported) << "a fault outside a copy was swallowed";
#endif
}

} // namespace
