// SPDX-License-Identifier: MIT
// MapViewOfFile's checks and UnmapViewOfFile's addresses.
#include "platform/kernel32/kernel32.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace kernel32;

namespace {

// 197608 bytes: three whole 64 KB units and a part of a fourth, so the size is a multiple of
// neither the unit nor the page.
constexpr DWORD kSize = 3 * 65536 + 1000;
// 197608 / 4096 is a little over 48, so the object occupies 49 pages and ends at 200704.
constexpr DWORD kPageEnd = 49 * 4096; // the end of the object's last page

class Views : public ::testing::Test {
protected:
  void SetUp() override {
    // No file and no name: every test gets its own zero-filled object, which no other test can
    // open.
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, nullptr);
    ASSERT_NE(mapping_, nullptr);
  }
  void TearDown() override { CloseHandle(mapping_); }
  HANDLE mapping_ = nullptr;
};

TEST_F(Views, OffsetAndLengthChecks) {
  // An offset must be a multiple of 65536, so the page-aligned 4096 is refused too. An offset past
  // the end and a length past the last page give different errors; 65536 + (200704 - 65536 + 1) is
  // 200705, one byte too far.
  struct Case {
    DWORD high, low;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {0, 4096, 100, ERROR_MAPPED_ALIGNMENT},
      {0, 65535, 0, ERROR_MAPPED_ALIGNMENT},
      {0, 4 * 65536, 0, ERROR_INVALID_PARAMETER}, // past the end
      {1, 0, 0, ERROR_INVALID_PARAMETER},
      {0, 65536, kPageEnd - 65536 + 1, ERROR_ACCESS_DENIED}, // past the last page
      {0, 0, kPageEnd + 1, ERROR_ACCESS_DENIED},
      {0, 0, 4 * 65536, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(mapping_, FILE_MAP_WRITE, c.high, c.low, c.bytes), nullptr)
        << c.low << "+" << c.bytes;
    EXPECT_EQ(GetLastError(), c.error) << c.low << "+" << c.bytes;
  }
}

TEST_F(Views, AViewMayReachToTheEndOfTheLastPage) {
  // 197609 is past the size asked for but still inside the last page, whose unused rest reads as
  // zero.
  for (SIZE_T bytes : {SIZE_T{kSize + 1}, SIZE_T{kPageEnd}}) {
    auto *view = static_cast<char *>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, bytes));
    ASSERT_NE(view, nullptr) << bytes;
    EXPECT_EQ(view[bytes - 1], 0) << bytes;
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
  auto *tail = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 65536, kPageEnd - 65536);
  EXPECT_NE(tail, nullptr);
  UnmapViewOfFile(tail);
}

TEST_F(Views, NoAccessMapsAViewThatCannotBeTouched) {
  void *view = MapViewOfFile(mapping_, 0, 0, 0, 0);
  ASSERT_NE(view, nullptr);
#ifndef _WIN32 // the guard makes the fault 998; the platform raises it
  char copy[1];
  SetLastError(0);
  // The copy reports the fault through the last error; reading the view directly would end the
  // test process.
  RtlMoveMemory(copy, view, 1);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
#endif
  EXPECT_TRUE(UnmapViewOfFile(view));
}

TEST_F(Views, ZeroBytesMapsToTheEndAndViewsShareBytes) {
  SetLastError(4321);
  // From offset 196608 to the end there are 1000 bytes, so tail[999] is the same byte as
  // whole[197607].
  auto *tail = static_cast<char *>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 3 * 65536, 0));
  ASSERT_NE(tail, nullptr);
  auto *whole = static_cast<char *>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kSize));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(GetLastError(), 4321u) << "success leaves the last error alone";
  tail[999] = 'z';
  EXPECT_EQ(whole[kSize - 1], 'z');
  EXPECT_TRUE(UnmapViewOfFile(tail));
  EXPECT_TRUE(UnmapViewOfFile(whole));
}

TEST_F(Views, AReadViewIsMappedReadOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "reads /proc/self/maps and relies on the guard, which the platform does not have";
#else
  void *view = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  std::ifstream maps("/proc/self/maps");
  std::string line, permissions;
  char start[32];
  // Each line of the maps file begins with the range's start in hex and a dash; with the dash
  // included, a longer address that begins with the same digits cannot match.
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(view));
  while (std::getline(maps, line)) {
    if (line.rfind(start, 0) == 0) {
      permissions = line.substr(line.find(' ') + 1, 4);
    }
  }
  EXPECT_EQ(permissions, "r--s");
  SetLastError(0);
  RtlMoveMemory(view, "x", 1);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS) << "a write into it is refused, not fatal";
  UnmapViewOfFile(view);
#endif
}

TEST_F(Views, UnmapTakesAnyAddressInsideALiveViewOnly) {
  auto *view = static_cast<char *>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 2 * 65536));
  ASSERT_NE(view, nullptr);
  int onStack = 0;
  auto onHeap = std::make_unique<int>(0);
  // Null, two addresses that were never mapped here, and the first byte after the view, which
  // shows that the end is exclusive.
  for (const void *bad :
       {static_cast<const void *>(nullptr), static_cast<const void *>(&onStack),
        static_cast<const void *>(onHeap.get()), static_cast<const void *>(view + 2 * 65536)}) {
    SetLastError(0);
    EXPECT_FALSE(UnmapViewOfFile(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS) << bad;
  }
  SetLastError(55);
  EXPECT_TRUE(UnmapViewOfFile(view + 65536 + 17)) << "an address inside the view";
  EXPECT_EQ(GetLastError(), 55u);
  // The unmap through an inner address released both units, so the view's own start is no longer
  // known.
  EXPECT_FALSE(UnmapViewOfFile(view)) << "the whole view went";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

} // namespace
