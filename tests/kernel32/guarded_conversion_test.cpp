// SPDX-License-Identifier: MIT
// The guarded conversions straight into and out of a view, the widening's
// blocks, and the signal mask that a caught fault leaves behind.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/test_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

using namespace kernel32;
using namespace kernel32_test;

namespace {

// Compares the CP_ACP conversions with a slower or plainer way to the same result, and checks how
// guarded calls report a fault. Fixture tests call MapFile for a view over "backing"; the fault
// tests then cut that file to zero bytes, so touching the view raises a signal that must come back
// as ERROR_NOACCESS. The tests unmap the view themselves, and TearDown closes the handles. The
// CodePageBlocks tests need no file and check long conversions against calls of one character
// each.
class GuardedConversion : public ScratchTest {
protected:
  // A file-backed view of two allocation units over path("backing").
  char *MapFile() {
    file_ = CreateFileA(Path("backing").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    // The file starts empty and grows to kViewSize here, so the whole view is backed until a test
    // truncates it.
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, kViewSize, nullptr);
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
  // 131072 bytes. The furthest access is 1000 bytes from offset 65000, ending at 66000, which is
  // past the first unit but inside the view.
  static constexpr int kViewSize = 2 * 65536;
  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
};

TEST_F(GuardedConversion, ConvertsIntoAndOutOfAViewAsTheUnguardedCallsDo) {
  char *view = MapFile();
  ASSERT_NE(view, nullptr);
  std::u16string text;
  // Mixes the euro sign (i = 0, 97), U+4E2D (i = 89) and printable ASCII (i = 1 gives '!').
  for (int i = 0; i < 5000; ++i) {
    text +=
        i % 97 == 0 ? u'\u20AC' : (i % 89 == 0 ? u'\u4E2D' : static_cast<char16_t>(u' ' + i % 95));
  }
  const int length = static_cast<int>(text.size());
  std::string expected(text.size(), '\0');
  // Input and output lengths agree because each character yields one byte, including U+4E2D, which
  // is replaced.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), length, expected.data(), length, nullptr,
                                nullptr),
            length);

  SetLastError(31);
  BOOL used = 0;
  // The odd offset of 3 makes the guarded call write to an unaligned address.
  ASSERT_EQ(
      GuardedWideCharToMultiByte(CP_ACP, 0, text.data(), length, view + 3, length, nullptr, &used),
      length);
  EXPECT_EQ(std::string(view + 3, text.size()), expected);
  EXPECT_TRUE(used) << "U+4E2D has no byte";
  std::u16string back(text.size(), u'x');
  ASSERT_EQ(GuardedMultiByteToWideChar(CP_ACP, 0, view + 3, length, back.data(), length), length);
  // Filled with zeros where back holds 'x', so elements that both calls failed to write would not
  // compare equal.
  std::u16string widened(text.size(), u'\0');
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, expected.data(), length, widened.data(), length),
            length);
  // The reference is the unguarded widening, not text, because U+4E2D was lost in the narrowing.
  EXPECT_EQ(back, widened);
  EXPECT_EQ(GetLastError(), 31u) << "success leaves the last-error value alone";

  // The unguarded call reads -1 as "up to the terminator"; the guarded one refuses it as a length.
  EXPECT_EQ(GuardedWideCharToMultiByte(CP_ACP, 0, text.data(), -1, view, 10, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  // Four bytes need four characters and there is room for two.
  EXPECT_EQ(GuardedMultiByteToWideChar(CP_ACP, 0, view, 4, back.data(), 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(UnmapViewOfFile(view));
}

TEST_F(GuardedConversion, AFaultInsideTheViewEndsTheConversionWithNoAccess) {
#ifdef _WIN32
  GTEST_SKIP() << "cuts a file under a live view, which the platform refuses (1224)";
#else
  char *view = MapFile();
  ASSERT_NE(view, nullptr);
  // The mapping keeps its addresses but has no file behind them, so the next access raises SIGBUS.
  ASSERT_EQ(::truncate(Path("backing").c_str(), 0), 0);
  const std::u16string text(1000, u'a');
  std::u16string wide(1000, u'z');
  // Repeated to show that catching one fault leaves the guard ready for the next.
  for (int round = 0; round < 3; ++round) {
    SetLastError(0);
    // Here the fault hits the output; in the widening below it hits the input.
    EXPECT_EQ(GuardedWideCharToMultiByte(CP_ACP, 0, text.data(), 1000, view + 65000, 1000, nullptr,
                                         nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    SetLastError(0);
    EXPECT_EQ(GuardedMultiByteToWideChar(CP_ACP, 0, view, 1000, wide.data(), 1000), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  }
  SetLastError(0);
  char plain[4];
  // Ordinary memory must still convert after the faults, with no error left over.
  EXPECT_EQ(GuardedWideCharToMultiByte(CP_ACP, 0, u"fine", 4, plain, 4, nullptr, nullptr), 4);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(UnmapViewOfFile(view));
#endif
}

// The guard keeps no signal mask while it copies; after a fault it must still
// give back exactly the mask the copy ran under, the fault's signal unblocked.
TEST_F(GuardedConversion, ACaughtFaultLeavesTheSignalMaskAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "checks the signal mask";
#else
  char *view = MapFile();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(::truncate(Path("backing").c_str(), 0), 0);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  // SIGUSR1 is a marker. Restoring too little after the fault would leave SIGBUS blocked; clearing
  // the whole mask would unblock SIGUSR1.
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);

  char copy[8];
  SetLastError(0);
  RtlMoveMemory(copy, view, sizeof copy);
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  sigset_t after;
  // With a null set this only reads the current mask.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1) << "a signal blocked before the copy was unblocked";
  EXPECT_EQ(sigismember(&after, SIGBUS), 0) << "the fault's signal stayed blocked";
  EXPECT_EQ(sigismember(&after, SIGSEGV), 0);

  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(view));
#endif
}

// The widening takes blocks of sixteen bytes at once unless one of them is in
// 0x80 to 0x9F: such a byte anywhere in a block, and tails of every length,
// must come out as byte by byte.
TEST(CodePageBlocks, LongBytesWidenAsByteByByte) {
  // Four bytes from 0x80 to 0x9F, the neighbours 0x7F and 0xA0 just outside, and the extremes 0xFF
  // and 0x00.
  const unsigned char specials[] = {0x80, 0x81, 0x99, 0x9F, 0xA0, 0x7F, 0xFF, 0x00};
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
    // Short inputs try each position. Long ones step by 7, which shares no factor with 16, so over
    // 1000 bytes the special byte lands on every place within a block.
    for (std::size_t at = 0; at < length; at += (length > 40 ? 7 : 1)) {
      for (unsigned char special : specials) {
        std::string bytes(length, 'a');
        for (std::size_t i = 0; i < length; ++i) {
          // The filler is 0xE9 or 0x20 to 0x79, never 0x80 to 0x9F, so only the special byte can
          // push a block off the fast path.
          bytes[i] = static_cast<char>(i % 3 == 0 ? 0xE9 : ' ' + i % 90);
        }
        bytes[at] = static_cast<char>(special);
        std::u16string fast(length, u'\0');
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(length),
                                      fast.data(), static_cast<int>(length)),
                  static_cast<int>(length));
        for (std::size_t i = 0; i < length; ++i) {
          char16_t one = 0;
          // A single byte cannot fill a block, so this result is the reference.
          MultiByteToWideChar(CP_ACP, 0, &bytes[i], 1, &one, 1);
          ASSERT_EQ(fast[i], one) << "length " << length << " at " << i;
        }
      }
    }
  }
}

// Outputs of a megabyte and more are written around the cache from the first
// 16-byte boundary on: the unaligned head, the blocks and the tail must all
// come out as character by character, at any alignment of the output.
TEST(CodePageBlocks, LargeConversionsMatchCharacterByCharacterAtAnyAlignment) {
  // 3145765 characters, well over a megabyte when narrowed; the extra 37 keeps the length off a
  // multiple of 16.
  const std::size_t length = (3u << 20) + 37;
  std::u16string text(length, u'a');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char16_t>(u' ' + i % 95);
  }
  // 4099 is 3 more than a multiple of 16, so these characters move through the places of a block.
  // They take turns: 5 gives U+00E9, 4104 the euro sign, 8203 U+4E2D.
  for (std::size_t i = 5; i < length; i += 4099) {
    text[i] = i % 3 == 0 ? u'\u20AC' : (i % 3 == 1 ? u'\u4E2D' : u'\u00E9');
  }
  for (std::size_t misalign : {0u, 1u, 3u, 8u, 15u}) {
    // The 16 spare bytes leave room for the largest shift, 15.
    std::string bytes(length + 16, '\0');
    char *out = bytes.data() + misalign;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(length), out,
                                  static_cast<int>(length), nullptr, nullptr),
              static_cast<int>(length));
    // Counted rather than asserted one by one, so a broken block gives one message instead of a
    // flood.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < length; ++i) {
      char one = 0;
      WideCharToMultiByte(CP_ACP, 0, &text[i], 1, &one, 1, nullptr, nullptr);
      wrong += out[i] != one;
    }
    EXPECT_EQ(wrong, 0u) << "narrowing, output misaligned by " << misalign;

    std::u16string wide(length + 8, u'\0');
    // Eight char16_t are 16 bytes, so larger shifts repeat an alignment: 8 becomes 0 and 15
    // becomes 7.
    char16_t *back = wide.data() + misalign % 8;
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, out, static_cast<int>(length), back,
                                  static_cast<int>(length)),
              static_cast<int>(length));
    wrong = 0;
    for (std::size_t i = 0; i < length; ++i) {
      char16_t one = 0;
      MultiByteToWideChar(CP_ACP, 0, out + i, 1, &one, 1);
      wrong += back[i] != one;
    }
    EXPECT_EQ(wrong, 0u) << "widening, output misaligned by " << misalign % 8 << " characters";
  }
}

} // namespace
