// SPDX-License-Identifier: MIT
// The handle table: values, stale and made-up handles, kinds, last error.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/test_support.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace kernel32;

namespace {

class Handles : public kernel32_test::ScratchTest {};

HANDLE NewMapping() {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, nullptr);
}

TEST_F(Handles, ValuesAreNeverZeroOrInvalidAndNotReusedSoon) {
  std::set<HANDLE> seen;
  for (int i = 0; i < 2000; ++i) {
    HANDLE h = NewMapping();
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(seen.insert(h).second) << "value handed out twice after " << i << " closes";
    ASSERT_TRUE(CloseHandle(h));
  }
}

TEST_F(Handles, ClosingAStaleZeroOrMadeUpValueFails) {
  HANDLE h = NewMapping();
  ASSERT_TRUE(CloseHandle(h));
  // Another object now may live in a reused slot; the stale value must not reach it.
  HANDLE other = NewMapping();
  for (HANDLE bad :
       {h, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345678),
        reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(other) + 1)}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << bad;
  }
  SetLastError(1234);
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_EQ(GetLastError(), 1234u) << "a successful close leaves the last error alone";
}

TEST_F(Handles, HandleOfTheWrongKindFails) {
  HANDLE file = CreateFileA(Path("f").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(file, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE mapping = NewMapping();
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingA(mapping, nullptr, PAGE_READWRITE, 0, 4096, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

TEST(LastError, IsPerThread) {
  // Only atomics between setting and reading this thread's value: starting and
  // joining a thread may set it on the platform.
  std::atomic<int> step{0};
  DWORD seenInThread = 0;
  std::thread other([&] {
    while (step.load() != 1) {
    }
    seenInThread = GetLastError();
    SetLastError(22);
    step.store(2);
  });
  SetLastError(11);
  step.store(1);
  while (step.load() != 2) {
  }
  const DWORD here = GetLastError();
  other.join();
  EXPECT_EQ(seenInThread, 0u);
  EXPECT_EQ(here, 11u);
}

} // namespace
