// SPDX-License-Identifier: MIT
// FILE_FLAG_DELETE_ON_CLOSE: the file goes when the last of its file handle,
// the mappings over it and their views is gone, in any process and order.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <gtest/gtest.h>

using namespace kernel32;
using namespace kernel32_test;

namespace {

class DeleteOnClose : public ScratchTest {
protected:
  ::testing::AssertionResult open_mapped(const char *name) {
    file_ = CreateFileA(path("t").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      return ::testing::AssertionFailure() << "CreateFileA failed: " << GetLastError();
    }
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, 65536, name);
    if (mapping_ == nullptr) {
      return ::testing::AssertionFailure() << "CreateFileMappingA failed: " << GetLastError();
    }
    view_ = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0);
    if (view_ == nullptr) {
      return ::testing::AssertionFailure() << "MapViewOfFile failed: " << GetLastError();
    }
    return ::testing::AssertionSuccess();
  }
  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
  void *view_ = nullptr;
};

TEST_F(DeleteOnClose, InOneProcessInEveryOrder) {
  enum Step { file, mapping, view };
  const Step orders[][3] = {{file, mapping, view}, {view, mapping, file}, {mapping, file, view},
                            {view, file, mapping}, {file, view, mapping}, {mapping, view, file}};
  for (const auto &order : orders) {
    ASSERT_TRUE(open_mapped(nullptr));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(file_exists(path("t"))) << "gone before step " << i;
      switch (order[i]) {
      case file:
        EXPECT_TRUE(CloseHandle(file_));
        break;
      case mapping:
        EXPECT_TRUE(CloseHandle(mapping_));
        break;
      case view:
        EXPECT_TRUE(UnmapViewOfFile(view_));
        break;
      }
    }
    EXPECT_FALSE(file_exists(path("t")))
        << "left behind by order " << order[0] << order[1] << order[2];
  }
}

TEST_F(DeleteOnClose, AnotherProcessesViewKeepsTheFile) {
  ASSERT_TRUE(open_mapped("doc-shared"));
  RtlMoveMemory(view_, "written", 7);
  HelperProcess helper;
  int handle = helper.call_for_id("open 4 doc-shared");
  ASSERT_GE(handle, 0);
  ASSERT_EQ(helper.call("view " + std::to_string(handle) + " 4 0 0"), "ok 0");
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
  CloseHandle(file_);
  EXPECT_TRUE(file_exists(path("t"))) << "the helper still maps it";
  EXPECT_EQ(helper.call("read 0 0 7"), "ok written");
  EXPECT_EQ(helper.call("close " + std::to_string(handle)), "ok");
  EXPECT_TRUE(file_exists(path("t"))) << "the helper's view still holds it";
  EXPECT_EQ(helper.call("read 0 0 7"), "ok written");
  EXPECT_EQ(helper.call("unmap 0"), "ok");
  EXPECT_FALSE(file_exists(path("t")));
}

TEST_F(DeleteOnClose, TheCreatorGoingLastRemovesIt) {
  ASSERT_TRUE(open_mapped("doc-creator-last"));
  HelperProcess helper;
  ASSERT_EQ(helper.call("open 4 doc-creator-last"), "ok 0");
  ASSERT_EQ(helper.call("view 0 4 0 0"), "ok 0");
  CloseHandle(file_);
  EXPECT_EQ(helper.call("unmap 0"), "ok");
  EXPECT_EQ(helper.call("close 0"), "ok");
  EXPECT_TRUE(file_exists(path("t")));
  CloseHandle(mapping_);
  EXPECT_TRUE(file_exists(path("t")));
  UnmapViewOfFile(view_);
  EXPECT_FALSE(file_exists(path("t")));
}

TEST_F(DeleteOnClose, AKilledHolderNoLongerKeepsIt) {
  ASSERT_TRUE(open_mapped("doc-killed"));
  HelperProcess helper;
  ASSERT_EQ(helper.call("open 4 doc-killed"), "ok 0");
  ASSERT_EQ(helper.call("view 0 4 0 0"), "ok 0");
  helper.kill_hard();
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
  EXPECT_TRUE(file_exists(path("t")));
  CloseHandle(file_);
  EXPECT_FALSE(file_exists(path("t")));
}

TEST_F(DeleteOnClose, GoesEvenWhenEveryHolderIsKilled) {
  HelperProcess helper;
  ASSERT_EQ(helper.call("file 3221225472 1 4 67108864 " + path("t")), "ok 0 0");
  ASSERT_EQ(helper.call("mapping 0 4 65536 doc-all-killed"), "ok 1 0");
  ASSERT_EQ(helper.call("view 1 2 0 0"), "ok 0");
  helper.kill_hard();
  EXPECT_TRUE(file_exists(path("t")));
  // The next use of the namespace finds the dead holders' mark and removes the file.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "doc-all-killed"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(file_exists(path("t")));
  EXPECT_TRUE(namespace_entries().empty());
}

TEST_F(DeleteOnClose, AMarkOfTheDeadSparesAFileStillHeld) {
  HelperProcess helper;
  ASSERT_EQ(helper.call("file 3221225472 7 4 67108864 " + path("t")), "ok 0 0");
  HANDLE here = CreateFileA(path("t").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(here, INVALID_HANDLE_VALUE);
  helper.kill_hard();
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "anything"), nullptr);
  EXPECT_TRUE(file_exists(path("t"))) << "this process still holds it";
  CloseHandle(here);
  EXPECT_FALSE(file_exists(path("t")));
  EXPECT_TRUE(namespace_entries().empty());
}

} // namespace
