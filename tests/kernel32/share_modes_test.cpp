// SPDX-License-Identifier: MIT
// Share modes hold across processes: a second open, here or in a helper
// process, that asks for what the first does not share fails with 32.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <gtest/gtest.h>

using namespace kernel32;
using namespace kernel32_test;

namespace {

// Opens the same file twice, here and in a helper process or both, and checks that each open's
// access fits what the other shares. FileCommand turns an open into a text request; the helper
// answers "ok" with a handle number and its last error, or "fail" with the error. The scratch
// directory gives every test a file of its own. The tests also follow how a share mode ends: by a
// close, or by the death of the process that held it.
class ShareModes : public ScratchTest {};

// The disposition is fixed to OPEN_ALWAYS, so a request creates the file when it is absent.
// Numbers travel in decimal: GENERIC_WRITE, share 0 and flags 0x80 become "file 1073741824 0 4 128
// " followed by the path.
std::string FileCommand(DWORD access, DWORD share, DWORD flags, const std::string &path) {
  return "file " + std::to_string(access) + " " + std::to_string(share) + " " +
         std::to_string(OPEN_ALWAYS) + " " + std::to_string(flags) + " " + path;
}

struct SecondOpen {
  const char *what;
  DWORD access;
  DWORD share;
  bool allowed;
};

TEST_F(ShareModes, ReadSharingRefusesWritersHereAndInOtherProcesses) {
  HANDLE first = CreateFileA(Path("f").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The check runs in both directions: a newcomer's access must be shared by the first open, and
  // the first open's reading and writing must be shared by the newcomer. An access of 0 asks for
  // nothing that has to be shared.
  const SecondOpen cases[] = {
      {"write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"read and write", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"read sharing all", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"read sharing only read", GENERIC_READ, FILE_SHARE_READ, false}, // first one writes
      {"no access", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  HelperProcess helper;
  for (const SecondOpen &c : cases) {
    HANDLE here = CreateFileA(Path("f").c_str(), c.access, c.share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (c.allowed) {
      EXPECT_NE(here, INVALID_HANDLE_VALUE) << c.what;
      CloseHandle(here);
    } else {
      EXPECT_EQ(here, INVALID_HANDLE_VALUE) << c.what;
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
    }
    std::string reply = helper.Call(FileCommand(c.access, c.share, 0x80, Path("f")));
    if (c.allowed) {
      EXPECT_EQ(reply.rfind("ok ", 0), 0u) << c.what << ": " << reply;
      // stoi stops at the space after the handle number, so "ok 0 183" closes handle 0. A reading
      // handle left open in the helper would refuse the last open below, which shares nothing.
      helper.Call("close " + std::to_string(std::stoi(reply.substr(3))));
    } else {
      EXPECT_EQ(reply, "fail 32") << c.what;
    }
  }
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_EQ(helper.Call(FileCommand(GENERIC_WRITE, 0, 0x80, Path("f"))).rfind("ok ", 0), 0u)
      << "the file is free once the first open is closed";
}

TEST_F(ShareModes, AnOpenInAnotherProcessRefusesOursToo) {
  HelperProcess helper;
  ASSERT_EQ(
      helper.Call(FileCommand(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0x80, Path("f"))),
      "ok 0 0");
  HANDLE here = CreateFileA(Path("f").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(here, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A helper that dies releases its share mode with it.
  helper.KillHard();
  // The dead helper's open did not share writing, so this can succeed only once that open no
  // longer counts.
  here = CreateFileA(Path("f").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(here, INVALID_HANDLE_VALUE);
  CloseHandle(here);
}

TEST_F(ShareModes, DeleteOnCloseFileNeedsDeleteSharing) {
  HANDLE first = CreateFileA(Path("t").c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HelperProcess helper;
  // Delete-on-close counts as delete access held by the first open, so the same read request fails
  // without FILE_SHARE_DELETE and passes with it.
  EXPECT_EQ(
      helper.Call(FileCommand(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0x80, Path("t"))),
      "fail 32");
  EXPECT_EQ(
      helper.Call(FileCommand(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              0x80, Path("t"))),
      "ok 0 183");
  HANDLE here = CreateFileA(Path("t").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(here, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(first);
  EXPECT_TRUE(FileExists(Path("t"))) << "the helper still holds it";
  EXPECT_EQ(helper.Call("close 0"), "ok");
  EXPECT_FALSE(FileExists(Path("t"))) << "the helper's open inherited delete-on-close";
}

} // namespace
