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

// Watches on disk when a file opened with FILE_FLAG_DELETE_ON_CLOSE disappears. OpenMapped takes
// one hold of each kind on the scratch file "t" and keeps them in the fixture's members; the tests
// then let go step by step and check the path in between. A HelperProcess plays the second
// process: it takes text commands, and the ids in its replies go into later commands. Two tests
// let the helper create the file and then kill it, so the removal falls to a later call in this
// process.
class DeleteOnClose : public ScratchTest {
protected:
  ::testing::AssertionResult OpenMapped(const char *name) {
    file_ = CreateFileA(Path("t").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      return ::testing::AssertionFailure() << "CreateFileA failed: " << GetLastError();
    }
    // Mapping 65536 bytes over the new, empty file extends it to that size. A mapping with a null
    // name cannot be opened by name, so the tests with a helper pass one.
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, 65536, name);
    if (mapping_ == nullptr) {
      return ::testing::AssertionFailure() << "CreateFileMappingA failed: " << GetLastError();
    }
    // A byte count of zero maps from offset 0 to the end of the mapping.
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
  // A failure prints these as 0, 1 and 2: the order kView, kFile, kMapping reads "left behind by
  // order 201".
  enum Step { kFile, kMapping, kView };
  const Step orders[][3] = {{kFile, kMapping, kView}, {kView, kMapping, kFile},
                            {kMapping, kFile, kView}, {kView, kFile, kMapping},
                            {kFile, kView, kMapping}, {kMapping, kView, kFile}};
  for (const auto &order : orders) {
    // The round before ended with the file deleted, so OPEN_ALWAYS creates it afresh and each
    // order starts from the same state.
    ASSERT_TRUE(OpenMapped(nullptr));
    for (int i = 0; i < 3; ++i) {
      // Checked ahead of each release, so the file has to outlive the first two and go with the
      // third.
      EXPECT_TRUE(FileExists(Path("t"))) << "gone before step " << i;
      switch (order[i]) {
      case kFile:
        EXPECT_TRUE(CloseHandle(file_));
        break;
      case kMapping:
        EXPECT_TRUE(CloseHandle(mapping_));
        break;
      case kView:
        EXPECT_TRUE(UnmapViewOfFile(view_));
        break;
      }
    }
    EXPECT_FALSE(FileExists(Path("t")))
        << "left behind by order " << order[0] << order[1] << order[2];
  }
}

TEST_F(DeleteOnClose, AnotherProcessesViewKeepsTheFile) {
  ASSERT_TRUE(OpenMapped("doc-shared"));
  RtlMoveMemory(view_, "written", 7);
  HelperProcess helper;
  int handle = helper.CallForId("open 4 doc-shared");
  ASSERT_GE(handle, 0);
  ASSERT_EQ(helper.Call("view " + std::to_string(handle) + " 4 0 0"), "ok 0");
  // Once these three are released, the helper's mapping handle and view are the only holds left.
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
  CloseHandle(file_);
  EXPECT_TRUE(FileExists(Path("t"))) << "the helper still maps it";
  EXPECT_EQ(helper.Call("read 0 0 7"), "ok written");
  EXPECT_EQ(helper.Call("close " + std::to_string(handle)), "ok");
  EXPECT_TRUE(FileExists(Path("t"))) << "the helper's view still holds it";
  EXPECT_EQ(helper.Call("read 0 0 7"), "ok written");
  EXPECT_EQ(helper.Call("unmap 0"), "ok");
  EXPECT_FALSE(FileExists(Path("t")));
}

TEST_F(DeleteOnClose, TheCreatorGoingLastRemovesIt) {
  ASSERT_TRUE(OpenMapped("doc-creator-last"));
  HelperProcess helper;
  ASSERT_EQ(helper.Call("open 4 doc-creator-last"), "ok 0");
  ASSERT_EQ(helper.Call("view 0 4 0 0"), "ok 0");
  CloseHandle(file_);
  EXPECT_EQ(helper.Call("unmap 0"), "ok");
  EXPECT_EQ(helper.Call("close 0"), "ok");
  EXPECT_TRUE(FileExists(Path("t")));
  CloseHandle(mapping_);
  EXPECT_TRUE(FileExists(Path("t")));
  UnmapViewOfFile(view_);
  EXPECT_FALSE(FileExists(Path("t")));
}

TEST_F(DeleteOnClose, AKilledHolderNoLongerKeepsIt) {
  ASSERT_TRUE(OpenMapped("doc-killed"));
  HelperProcess helper;
  ASSERT_EQ(helper.Call("open 4 doc-killed"), "ok 0");
  ASSERT_EQ(helper.Call("view 0 4 0 0"), "ok 0");
  // The helper dies without unmapping or closing, so its holds must lapse with the process. If
  // they still counted, the file would outlast the CloseHandle at the end.
  helper.KillHard();
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
  EXPECT_TRUE(FileExists(Path("t")));
  CloseHandle(file_);
  EXPECT_FALSE(FileExists(Path("t")));
}

TEST_F(DeleteOnClose, GoesEvenWhenEveryHolderIsKilled) {
  HelperProcess helper;
  // 3221225472 is 0xC0000000, GENERIC_READ | GENERIC_WRITE, and 67108864 is 0x04000000,
  // FILE_FLAG_DELETE_ON_CLOSE.
  ASSERT_EQ(helper.Call("file 3221225472 1 4 67108864 " + Path("t")), "ok 0 0");
  ASSERT_EQ(helper.Call("mapping 0 4 65536 doc-all-killed"), "ok 1 0");
  // File and mapping share one numbering (0, then 1), while views have their own, so this first
  // view is 0 again.
  ASSERT_EQ(helper.Call("view 1 2 0 0"), "ok 0");
  helper.KillHard();
  EXPECT_TRUE(FileExists(Path("t")));
  // The next use of the namespace finds the dead holders' mark and removes the file.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "doc-all-killed"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(Path("t")));
  EXPECT_TRUE(NamespaceEntries().empty());
}

TEST_F(DeleteOnClose, AMarkOfTheDeadSparesAFileStillHeld) {
  HelperProcess helper;
  ASSERT_EQ(helper.Call("file 3221225472 7 4 67108864 " + Path("t")), "ok 0 0");
  // This open has to share writing and deleting, because the helper's handle already holds that
  // access.
  HANDLE here = CreateFileA(Path("t").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(here, INVALID_HANDLE_VALUE);
  helper.KillHard();
  // The name matches no mapping; the call is here to make the namespace notice the dead helper's
  // mark.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "anything"), nullptr);
  EXPECT_TRUE(FileExists(Path("t"))) << "this process still holds it";
  // This handle was opened without the delete flag, yet closing it removes the file: the mark
  // outlives the process that set it.
  CloseHandle(here);
  EXPECT_FALSE(FileExists(Path("t")));
  EXPECT_TRUE(NamespaceEntries().empty());
}

} // namespace
