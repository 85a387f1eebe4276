// SPDX-License-Identifier: MIT
// CreateFileMappingA and OpenFileMappingA: page-file memory, file-backed
// objects, sizes, access, and objects shared with another process.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>
#ifndef _WIN32
#include <linux/magic.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

using namespace kernel32;
using namespace kernel32_test;

namespace {

// Checks how mapping objects are created, named, sized, shared and released, judging by returned
// handles, the last error and the bytes seen through views. PageFile makes memory-backed objects,
// while OpenFile supplies handles for file-backed ones. Where a second process matters, a
// HelperProcess creates or opens the same name and its replies are compared as whole strings.
// Names live in a namespace shared with the helper, so handles have to be closed before a test can
// expect NamespaceEntries to be empty.
class Mappings : public ScratchTest {
protected:
  // OPEN_ALWAYS creates a missing file with length 0 and opens an existing one unchanged, so tests
  // that need content write it first. Opening an existing file may itself set the last error,
  // which is one reason to reset it before the call under test.
  HANDLE OpenFile(const std::string &name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileA(Path(name).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

// INVALID_HANDLE_VALUE in place of a file asks for page-file memory. The high half of the size is
// fixed at 0, so this reaches only sizes below 4 GiB.
HANDLE PageFile(DWORD size, const char *name, DWORD protect = PAGE_READWRITE) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

TEST_F(Mappings, NewNameCreatesAndExistingNameReturnsTheSameObject) {
  // A value that no call here would set: creation must overwrite it with ERROR_SUCCESS, since the
  // last error is how a caller tells a new object from an existing one.
  SetLastError(77);
  HANDLE first = PageFile(65536, "same-object");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = PageFile(4 * 65536, "same-object");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Two handles to one object, each of which needs its own CloseHandle.
  EXPECT_NE(first, second);

  // A length of 0 maps from the offset to the end of the object, here all 65536 bytes.
  auto *a = static_cast<char *>(MapViewOfFile(first, FILE_MAP_WRITE, 0, 0, 0));
  auto *b = static_cast<char *>(MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::strcpy(a + 100, "through the first");
  EXPECT_STREQ(b + 100, "through the first");
  // The object keeps its own size, whatever the second call asked.
  EXPECT_EQ(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 2 * 65536), nullptr);
  // The request was for 131072 bytes of a 65536-byte object; a view that is too long is reported
  // as denied access, not as a bad parameter.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  CloseHandle(first);
  CloseHandle(second);
  EXPECT_TRUE(NamespaceEntries().empty());
}

TEST_F(Mappings, PageFileMemoryIsZeroFilledAndUnnamedObjectsAreDistinct) {
  for (const char *name : {static_cast<const char *>(nullptr), ""}) {
    HANDLE one = PageFile(3 * 65536, name);
    HANDLE two = PageFile(3 * 65536, name);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Read after the second creation: ERROR_ALREADY_EXISTS would mean that both calls had reached
    // one object.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto *a = static_cast<unsigned char *>(MapViewOfFile(one, FILE_MAP_WRITE, 0, 0, 0));
    auto *b = static_cast<unsigned char *>(MapViewOfFile(two, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(a, nullptr);
    // All 196608 bytes are checked before the first write, so a dirty page anywhere in the object
    // shows.
    bool zero = true;
    for (int i = 0; i < 3 * 65536; ++i) {
      zero = zero && a[i] == 0;
    }
    EXPECT_TRUE(zero);
    a[5] = 1;
    EXPECT_EQ(b[5], 0) << "two unnamed objects share nothing";
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(one);
    CloseHandle(two);
  }
  EXPECT_TRUE(NamespaceEntries().empty()) << "unnamed objects leave no entry";
}

TEST_F(Mappings, SizeRules) {
  SetLastError(0);
  // Without a file there is no length for size 0 to stand for, so the parameter is at fault. With
  // an empty file, as below, the file is at fault and the error differs.
  EXPECT_EQ(PageFile(0, "zero-size"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HANDLE empty = OpenFile("empty");
  EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(empty);

  WriteFile(Path("sized"), std::string(100000, 'x'));
  HANDLE sized = OpenFile("sized");
  HANDLE whole = CreateFileMappingA(sized, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(whole, nullptr) << "size 0 takes the file's size";
  // The offset is a multiple of the 64 KiB allocation granularity, as views require. 65536 + 34464
  // ends exactly at byte 100000; the next call asks for one byte more and fails, although the
  // file's last 4 KiB page would still hold it.
  void *all = MapViewOfFile(whole, FILE_MAP_READ, 0, 65536, 100000 - 65536);
  EXPECT_NE(all, nullptr);
  EXPECT_EQ(MapViewOfFile(whole, FILE_MAP_READ, 0, 65536, 100000 - 65535), nullptr);
  UnmapViewOfFile(all);
  CloseHandle(whole);

  HANDLE smaller = CreateFileMappingA(sized, nullptr, PAGE_READWRITE, 0, 5000, nullptr);
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(FileSize(Path("sized")), 100000) << "a smaller size leaves the file alone";
  CloseHandle(smaller);

  HANDLE larger = CreateFileMappingA(sized, nullptr, PAGE_READWRITE, 0, 300000, nullptr);
  ASSERT_NE(larger, nullptr);
  // The size is read while the mapping is still open and before any view exists, so the growth
  // must come from the creation itself.
  struct stat st;
  ASSERT_EQ(::stat(Path("sized").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 300000) << "a larger size grows the file";
#ifndef _WIN32 // blocks are a POSIX figure
  // st_blocks counts units of 512 bytes. A file that was merely extended would have a hole after
  // byte 100000 and far fewer blocks; one 4 KiB page of slack is allowed.
  EXPECT_GE(st.st_blocks * 512, 300000 - 4096) << "and reserves the space";
#endif
  EXPECT_EQ(ReadFile(Path("sized")).substr(0, 100000), std::string(100000, 'x'));
  CloseHandle(larger);
  CloseHandle(sized);
}

// Only a writable object grows its file: a read-only one larger than the file
// is refused, whatever access the file's handle has, and the file keeps its
// length.
TEST_F(Mappings, AReadOnlyObjectNeverGrowsItsFile) {
  // The rows sit close to the boundary: for a 100-byte file, a read-only object of 100 bytes is
  // granted and one of 101 is refused, while a writable one of 4096 grows the file to 4096. Size 0
  // on an empty file keeps its own error, apart from the one for a size that is too large.
  struct Case {
    const char *label;
    long long fileBytes;
    DWORD access;
    DWORD protect;
    DWORD size;
    DWORD error; // 0: a handle
    long long fileAfter;
  } cases[] = {
      {"empty, read/write handle, 1 byte", 0, GENERIC_READ | GENERIC_WRITE, PAGE_READONLY, 1,
       ERROR_NOT_ENOUGH_MEMORY, 0},
      {"empty, read handle, 1 byte", 0, GENERIC_READ, PAGE_READONLY, 1, ERROR_NOT_ENOUGH_MEMORY, 0},
      {"shorter, read/write handle", 100, GENERIC_READ | GENERIC_WRITE, PAGE_READONLY, 4096,
       ERROR_NOT_ENOUGH_MEMORY, 100},
      {"shorter, read handle", 100, GENERIC_READ, PAGE_READONLY, 101, ERROR_NOT_ENOUGH_MEMORY, 100},
      {"as long, read/write handle", 100, GENERIC_READ | GENERIC_WRITE, PAGE_READONLY, 100, 0, 100},
      {"longer, read handle", 100, GENERIC_READ, PAGE_READONLY, 50, 0, 100},
      {"empty, whole file", 0, GENERIC_READ | GENERIC_WRITE, PAGE_READONLY, 0, ERROR_FILE_INVALID,
       0},
      {"shorter, writable object grows it", 100, GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, 4096,
       0, 4096},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // A new name for each case, grow-1 and so on, keeps a length left by one case from reaching
    // the next.
    const std::string name = "grow-" + std::to_string(++n);
    WriteFile(Path(name), std::string(static_cast<std::size_t>(c.fileBytes), 'r'));
    HANDLE file = OpenFile(name, c.access);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(77);
    HANDLE mapping = CreateFileMappingA(file, nullptr, c.protect, 0, c.size, nullptr);
    if (c.error == 0) {
      EXPECT_NE(mapping, nullptr) << GetLastError();
    } else {
      EXPECT_EQ(mapping, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
    }
    // Tests the handle rather than the expected error, so a handle granted by mistake is closed
    // too and does not hold the file for the checks that follow.
    if (mapping) {
      CloseHandle(mapping);
    }
    CloseHandle(file);
    EXPECT_EQ(FileSize(Path(name)), c.fileAfter);
  }
}

TEST_F(Mappings, FullDiskFailsAtCreationAndLeavesTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "fills a tmpfs at /dev/shm";
#else
  // tmpfs refuses a reservation larger than the whole file system at once.
  struct statfs fs;
  // The test relies on how tmpfs reserves space; another file system mounted there might take long
  // or really fill up.
  if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
  // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X
  // characters.
  char fileName[] = "/dev/shm/kernel32-full-XXXXXX";
  int fd = ::mkstemp(fileName);
  ASSERT_GE(fd, 0);
  ::close(fd);
  WriteFile(fileName, "kept");
  HANDLE file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The whole file system plus 1 GiB, so the request cannot fit however empty it is. The product
  // is made in 64 bits, then split for the call: 0x140000000 would go as high 1 and low
  // 0x40000000.
  unsigned long long tooMuch =
      static_cast<unsigned long long>(fs.f_blocks) * fs.f_bsize + (1ULL << 30);
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, tooMuch >> 32, tooMuch & 0xFFFFFFFF,
                               "full-disk"),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // The failed reservation must leave neither a longer file nor, as checked next, an entry for the
  // name.
  EXPECT_EQ(ReadFile(fileName), "kept");
  EXPECT_TRUE(NamespaceEntries().empty());
  CloseHandle(file);
  ::unlink(fileName);
#endif
}

// Page-file memory is bounded as a commit limit: a request that cannot be
// backed fails at once with 1455 and nothing is allocated. The helper runs in
// a memory cgroup of 64 MiB, so that a request that were not refused would end
// the helper (the cgroup's own out-of-memory kill) and nothing else; its
// namespace is on a tmpfs, where named page-file memory is memory too.
TEST(CommitLimit, ARequestThatCannotBeBackedIsRefusedBeforeAnythingIsAllocated) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a memory cgroup";
#else
  constexpr unsigned long long kMiB = 1ULL << 20;
  MemoryCgroup group(64 * kMiB);
  if (!group.Made()) {
    GTEST_SKIP() << group.Reason();
  }
  char runtime[] = "/dev/shm/kernel32-commit-XXXXXX";
  ASSERT_NE(::mkdtemp(runtime), nullptr);
  // Cleans up even when an ASSERT leaves the test early. The helper is declared later and so
  // destroyed first, which means that it has ended before its directory is removed.
  struct Removed {
    const char *dir;
    ~Removed() { std::filesystem::remove_all(dir); }
  } removed{runtime};
  // Copied, because the setenv that follows may invalidate the pointer from getenv. A child takes
  // its environment at start, so the variable is changed only around the helper's constructor and
  // this process keeps its own namespace.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", runtime, 1);
  HelperProcess helper;
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  // The helper has to be in the group before its first command, or its allocations would not count
  // against the 64 MiB. The baseline is taken after that.
  ASSERT_TRUE(group.Add(helper.Pid()));
  const unsigned long long before = group.Peak();

  // 0x8000000 is 128 MiB, twice the group's limit, and 0x400000 is 4 MiB. A refused request stores
  // no handle in the helper, so the two that succeed get ids 0 and 1. The order matters: the small
  // requests come last and show that the refusals used up nothing.
  struct Case {
    const char *label;
    std::string command;
    std::string reply;
  } cases[] = {
      {"unnamed, 1 TiB", "mapping - 4 0x10000000000 -", "fail 1455"},
      {"named, 1 TiB", "mapping - 4 0x10000000000 huge", "fail 1455"},
      {"unnamed, the largest size", "mapping - 4 0xFFFFFFFFFFFFFFFF -", "fail 1455"},
      {"named, the largest size", "mapping - 4 0xFFFFFFFFFFFFFFFF largest", "fail 1455"},
      {"unnamed, beyond the cgroup", "mapping - 2 0x8000000 -", "fail 1455"},
      {"named, beyond the cgroup", "mapping - 4 0x8000000 beyond", "fail 1455"},
      {"unnamed, within it", "mapping - 4 0x400000 -", "ok 0 0"},
      {"named, within it", "mapping - 4 0x400000 within", "ok 1 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(helper.Call(c.command), c.reply) << "an empty reply: the helper was killed";
  }
  // The two granted objects come to 8 MiB even if fully touched, well below the 32 MiB allowed,
  // whereas backing a single 128 MiB request would exceed it.
  EXPECT_LT(group.Peak(), before + 32 * kMiB) << "refused requests took memory";
  // Id 1 is the named object. The unnamed one, id 0, may stay open because it has no entry in the
  // directory.
  ASSERT_EQ(helper.Call("close 1"), "ok");
  EXPECT_TRUE(std::filesystem::is_empty(std::string(runtime) + "/tessel-kernel32"))
      << "a refused name left an entry";
#endif
}

// One user's named page-file objects together stay within the user's limit,
// whichever processes hold them; here a limit of 1 MiB, four objects of
// 256 KiB each with its header page. Joining an existing object allocates
// nothing and is never refused; closing one makes room again.
TEST(CommitLimit, OneUsersNamedObjectsStayWithinTheUsersLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "the platform's commit limit is the machine's";
#else
  // Set before the helper starts so that both processes have the same limit, and unset on every
  // way out of the test.
  struct Limit {
    Limit() { ::setenv("TESSEL_KERNEL32_PAGE_FILE_LIMIT", "1M", 1); }
    ~Limit() { ::unsetenv("TESSEL_KERNEL32_PAGE_FILE_LIMIT"); }
  } limit;
  HelperProcess helper;
  // 258048 bytes plus a 4096-byte header page make 262144, so four objects come to exactly 1048576
  // bytes, the full limit.
  const DWORD size = 256 * 1024 - 4096;
  std::vector<HANDLE> here;
  // Answers in the helper's style but without an id. The handle is kept in here because closing it
  // would give the memory back and upset the count.
  auto createHere = [&](const std::string &name) {
    HANDLE h = PageFile(size, name.c_str());
    if (!h) {
      return "fail " + std::to_string(GetLastError());
    }
    here.push_back(h);
    return "ok " + std::to_string(GetLastError());
  };
  const std::string inHelper = "mapping - 4 " + std::to_string(size) + " ";
  EXPECT_EQ(helper.Call(inHelper + "user-a"), "ok 0 0");
  EXPECT_EQ(helper.Call(inHelper + "user-b"), "ok 1 0");
  EXPECT_EQ(createHere("user-c"), "ok 0");
  EXPECT_EQ(createHere("user-d"), "ok 0") << "up to the limit";
  EXPECT_EQ(createHere("user-e"), "fail 1455") << "beyond it";
  EXPECT_EQ(helper.Call(inHelper + "user-e"), "fail 1455") << "in any process";
  EXPECT_EQ(NamespaceEntries().size(), 4u) << "the refused one left nothing";
  // 183 is ERROR_ALREADY_EXISTS. The helper holds user-a, so joining works across processes even
  // with the limit fully used.
  EXPECT_EQ(createHere("user-a"), "ok 183") << "joining an object takes no memory";
  HANDLE unnamed = PageFile(size, nullptr);
  EXPECT_NE(unnamed, nullptr) << "unnamed memory ends with its process: not counted";
  CloseHandle(unnamed);
  // Id 1 in the helper is user-b, held by no other handle; closing it frees the 256 KiB that
  // user-e then takes.
  EXPECT_EQ(helper.Call("close 1"), "ok");
  EXPECT_EQ(createHere("user-e"), "ok 0") << "a closed object made room";
  for (HANDLE h : here) {
    CloseHandle(h);
  }
#endif
}

TEST_F(Mappings, AccessIsNoWiderThanTheFileOrObject) {
  WriteFile(Path("data"), std::string(4096, 'd'));
  HANDLE reading = OpenFile("data", GENERIC_READ);
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingA(reading, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE readonly = CreateFileMappingA(reading, nullptr, PAGE_READONLY, 0, 0, "read-only-object");
  ASSERT_NE(readonly, nullptr);
  // The handle comes from the creating call itself, and still its views are bounded by the
  // object's protection.
  EXPECT_EQ(MapViewOfFile(readonly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Asking for more than the existing object allows gives a handle; only its
  // write view is refused.
  HANDLE forWriting = OpenFileMappingA(FILE_MAP_WRITE, 0, "read-only-object");
  ASSERT_NE(forWriting, nullptr);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(forWriting, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(forWriting);
  // The name decides: the call joins the file-backed object, and the page-file memory, size and
  // write protection asked for here have no effect. Only the last error tells the caller so.
  HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536,
                                      "read-only-object");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(created, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  void *readable = MapViewOfFile(created, FILE_MAP_READ, 0, 0, 0);
  EXPECT_NE(readable, nullptr);
  UnmapViewOfFile(readable);
  CloseHandle(created);

  HANDLE opened = OpenFileMappingA(FILE_MAP_READ, 0, "read-only-object");
  ASSERT_NE(opened, nullptr);
  auto *view = static_cast<const char *>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The last byte of the 4096-byte file, so the view reaches to its end.
  EXPECT_EQ(view[4095], 'd');
  UnmapViewOfFile(view);
  CloseHandle(opened);
  CloseHandle(readonly);
  CloseHandle(reading);

  // The reverse case: the object allows writing, but the access given when the handle was opened
  // limits the views made through it.
  HANDLE writable = PageFile(65536, "writable-object");
  HANDLE forReading = OpenFileMappingA(FILE_MAP_READ, 0, "writable-object");
  ASSERT_NE(forReading, nullptr);
  EXPECT_EQ(MapViewOfFile(forReading, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(forReading);
  CloseHandle(writable);
}

TEST_F(Mappings, OpenFileMappingResults) {
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "never-created"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A null name is a bad parameter, not a name that was not found. The previous error differs from
  // the expected one, so a value left over from it cannot pass.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HANDLE created = PageFile(65536, "opened");
  // Unlike CreateFileMappingA, which reports ERROR_SUCCESS for a new object, a successful open
  // must leave this value as it is.
  SetLastError(1234);
  HANDLE opened = OpenFileMappingA(FILE_MAP_ALL_ACCESS, 0, "opened");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetLastError(), 1234u) << "success leaves the last error alone";
  CloseHandle(opened);
  CloseHandle(created);
}

TEST_F(Mappings, TheNameGoesWithTheLastHandleWhileViewsKeepTheMemory) {
  HANDLE created = PageFile(65536, "name-lifetime");
  HANDLE again = OpenFileMappingA(FILE_MAP_WRITE, 0, "name-lifetime");
  auto *view = static_cast<char *>(MapViewOfFile(again, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "kept");
  CloseHandle(created);
  HANDLE third = OpenFileMappingA(FILE_MAP_READ, 0, "name-lifetime");
  EXPECT_NE(third, nullptr) << "one handle still holds the name";
  CloseHandle(third);
  CloseHandle(again);
  // The view is still mapped here, so it is handles, not views, that keep a name alive.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, 0, "name-lifetime"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(NamespaceEntries().empty());
  EXPECT_STREQ(view, "kept") << "the view still works";
  std::strcpy(view, "still writable");
  HANDLE fresh = PageFile(65536, "name-lifetime");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the name is free for a new object";
  auto *other = static_cast<char *>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
  // The old view begins with the s of "still writable" at this moment, so a zero shows that the
  // reused name leads to new memory.
  EXPECT_EQ(other[0], 0);
  UnmapViewOfFile(other);
  CloseHandle(fresh);
  UnmapViewOfFile(view);
}

TEST_F(Mappings, ProcessesShareTheBytesOfANamedObject) {
  HelperProcess helper;
  // 4 is PAGE_READWRITE and 131072 is two 64 KiB units. The helper takes the rest of the line as
  // the name, so it may contain a space; the reply is id 0 with last error 0.
  ASSERT_EQ(helper.Call("mapping - 4 131072 shared page"), "ok 0 0");
  // Mapping 0 with access 2, FILE_MAP_WRITE, from offset 65536 to the end. Both processes view the
  // second half, so offset 10 means the same byte in each.
  ASSERT_EQ(helper.Call("view 0 2 65536 0"), "ok 0");
  ASSERT_EQ(helper.Call("write 0 10 from the helper"), "ok");

  HANDLE here = PageFile(65536, "shared page");
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto *view = static_cast<char *>(MapViewOfFile(here, FILE_MAP_WRITE, 0, 65536, 65536));
  ASSERT_NE(view, nullptr) << "the object keeps the helper's size";
  EXPECT_EQ(std::string(view + 10, 15), "from the helper");
  std::memcpy(view + 40, "from the test", 13);
  EXPECT_EQ(helper.Call("read 0 40 13"), "ok from the test");
  UnmapViewOfFile(view);
  CloseHandle(here);
}

TEST_F(Mappings, FileBackedObjectsWriteThroughAndReachOtherProcesses) {
  WriteFile(Path("backing"), std::string(65536, '.'));
  HANDLE file = OpenFile("backing");
  // Creation doubles the file to 131072 bytes, and the view below lies entirely in the part that
  // was added.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 2 * 65536, "backed");
  ASSERT_NE(mapping, nullptr);
  auto *view = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 65536, 0));
  ASSERT_NE(view, nullptr);
  std::memcpy(view, "in the file", 11);
  // The file is read while the view is still mapped and without a flush, so both must see the same
  // bytes.
  EXPECT_EQ(ReadFile(Path("backing")).substr(65536, 11), "in the file");

  HelperProcess helper;
  // The helper reaches the object by name alone and is never told the file's path. An open answers
  // with only an id, without the error that a creation adds.
  ASSERT_EQ(helper.Call("open 2 backed"), "ok 0");
  ASSERT_EQ(helper.Call("view 0 2 65536 0"), "ok 0");
  EXPECT_EQ(helper.Call("read 0 0 11"), "ok in the file");
  EXPECT_EQ(helper.Call("write 0 20 helper wrote"), "ok");
  EXPECT_EQ(std::string(view + 20, 12), "helper wrote");
  EXPECT_EQ(ReadFile(Path("backing")).substr(65536 + 20, 12), "helper wrote");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
}

} // namespace
