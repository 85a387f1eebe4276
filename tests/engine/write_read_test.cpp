// SPDX-License-Identifier: MIT
// Writing and reading the view: round trips with padding and rounding, the
// refusals that keep every copy inside a live view, and failed copies.
#include "engine/mm_error_numbers.h"
#include "engine_test_support.h"
#include "platform/kernel32/kernel32.h"

#include <climits>
#include <filesystem>

namespace {

using namespace engine_test;
using engine::CreateMemoryMappedFile;
using engine::MMErrorNumber;
namespace k32 = kernel32;
namespace fs = std::filesystem;

// Follows texts through a mapped view and back, and pins down what happens when a copy may not or
// cannot take place. Refusals come before the copy and leave the mapping open and the caller's
// text unchanged; a copy that fails half-way closes the mapping. The basic fixture prepares a
// request without opening it, so that a test can alter the sizes first or try a closed object. The
// derived one opens a mapping over a regular file and then cuts that file, so that the next copy
// faults.
const std::u16string kNotOpen = u"User-defined error -- the memory-mapped file is not open, there "
                                u"is no view to copy to or from.";
const std::u16string kNegative =
    u"User-defined error -- the offset into the mapped file is negative.";
const std::u16string kOutside = u"User-defined error -- the text at this offset reaches beyond the "
                                u"end of the view that is mapped.";

class WriteReadTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetDefaultRequest(mm_);
  }
  // Gives a result instead of asserting, so that ASSERT_TRUE in the calling test ends that test. A
  // fatal assertion in here would only leave this helper.
  testing::AssertionResult OpenPagingFile() {
    std::u16string permanent;
    std::u16string name = UniqueMappingName();
    if (!mm_.OpenMMFile(2, permanent, name)) {
      return testing::AssertionFailure()
             << "no page-file mapping: " << Printable(mm_.LastMMErrorDescription);
    }
    return testing::AssertionSuccess();
  }
  CreateMemoryMappedFile mm_;
};

TEST_F(WriteReadTest, FiveCharactersAtOffsetFiveArePaddedAndLandAtEight) {
  ASSERT_TRUE(OpenPagingFile());
  // A background of known characters, so that the final read shows which bytes the second write
  // touched.
  std::u16string fill(16, u'#');
  ASSERT_TRUE(mm_.WriteMMFile(fill));

  std::u16string text = u"abcde";
  // Offset 5 is rounded up to 8 and the five characters are padded with nulls to 8, so the write
  // covers bytes 8 to 15. The rounded offset is also stored in the object.
  mm_.SetMapOffset(5);
  ASSERT_TRUE(mm_.WriteMMFile(text));
  EXPECT_TRUE(NoError(mm_));
  EXPECT_EQ(text, std::u16string(u"abcde\0\0\0", 8));
  EXPECT_EQ(mm_.MapOffset(), 8);

  // Bytes 5 to 7 must still hold the background, as the write moved up to 8 and did not start at
  // the offset asked for.
  std::u16string whole(16, u' ');
  mm_.SetMapOffset(0);
  ASSERT_TRUE(mm_.ReadMMFile(whole));
  EXPECT_EQ(whole, std::u16string(u"########abcde\0\0\0", 16));

  // Reading rounds in the same way, so the same offset 5 finds the text again, and a buffer of
  // five characters comes back with eight.
  std::u16string buffer = u"     ";
  mm_.SetMapOffset(5);
  ASSERT_TRUE(mm_.ReadMMFile(buffer));
  EXPECT_EQ(buffer, std::u16string(u"abcde\0\0\0", 8));
  EXPECT_TRUE(mm_.CloseMMFile());
}

TEST_F(WriteReadTest, RoundTripOfSingleByteText) {
  ASSERT_TRUE(OpenPagingFile());
  // These 18 characters are padded to 20, and each becomes one byte. The last one is not in the
  // code page: the view gets a question mark, but the caller's own text keeps the character.
  const std::u16string original = u"caf\u00e9 \u00a3 \u00ff \u20ac \u007f and \u4e2d";
  std::u16string text = original;
  ASSERT_TRUE(mm_.WriteMMFile(text));
  EXPECT_EQ(text.size() % 4, 0u);
  EXPECT_EQ(text.substr(0, original.size()), original) << "the caller gets its text, padded";
  std::u16string buffer(original.size(), u' ');
  ASSERT_TRUE(mm_.ReadMMFile(buffer));
  // Only the first 18 characters are compared, since the buffer has been padded as well.
  EXPECT_EQ(buffer.substr(0, original.size()), u"caf\u00e9 \u00a3 \u00ff \u20ac \u007f and ?");
  EXPECT_TRUE(mm_.CloseMMFile());
}

// Under windows-1252: best fit and "?" for text, counted by the characters
// typed; a clean write counts nothing, and a failed one leaves 0.
TEST_F(WriteReadTest, CharactersTheCodePageLacksAreWrittenAsTheirBestFitAndCounted) {
  ASSERT_TRUE(OpenPagingFile());
  struct Case {
    std::u16string text;
    std::size_t notAsTyped;
    std::u16string read;
  };
  // The count goes by whole characters, the bytes by UTF-16 units: the emoji is a surrogate pair,
  // so it counts as 1 but is written as two question marks. The last case, 60003 characters padded
  // to 60004, still fits the 64 K view and shows that the count holds for long texts.
  const Case cases[] = {
      {u"caf\u00e9 \u20ac", 0, u"caf\u00e9 \u20ac"},
      {u"\u0100\u2212\uFF21\u3000\u4e2d", 5, u"A-A ?"},
      {u"\u0414\u0430 ja", 2, u"?? ja"},
      {u"\U0001F600.", 1, u"??."},
      {std::u16string(60000, u'\u0101') + u"end", 60000, std::u16string(60000, u'a') + u"end"},
  };
  for (const Case &c : cases) {
    std::u16string text = c.text;
    ASSERT_TRUE(mm_.WriteMMFile(text));
    EXPECT_EQ(mm_.CharactersNotWrittenAsTyped(), c.notAsTyped) << Printable(c.text);
    std::u16string buffer(c.read.size(), u' ');
    ASSERT_TRUE(mm_.ReadMMFile(buffer));
    EXPECT_EQ(buffer.substr(0, c.read.size()), c.read) << Printable(c.text);
  }
  // The write before this one counted 60000, so the 0 afterwards shows that a refused write resets
  // the count.
  std::u16string empty;
  EXPECT_FALSE(mm_.WriteMMFile(empty));
  EXPECT_EQ(mm_.CharactersNotWrittenAsTyped(), 0u);
  EXPECT_TRUE(mm_.CloseMMFile());
}

TEST_F(WriteReadTest, WriteAndReadOnAClosedObjectAreRefused) {
  std::u16string text = u"text";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1104), u"WriteMMFile", kNotOpen));
  EXPECT_EQ(text, u"text");

  // An object that was opened and closed again must answer like one that was never open.
  ASSERT_TRUE(OpenPagingFile());
  ASSERT_TRUE(mm_.CloseMMFile());
  std::u16string buffer = u"keep";
  EXPECT_FALSE(mm_.ReadMMFile(buffer));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1104), u"ReadMMFile", kNotOpen));
  EXPECT_EQ(buffer, u"keep");
}

TEST_F(WriteReadTest, ANegativeOffsetIsRefusedBeforeAnyCopy) {
  ASSERT_TRUE(OpenPagingFile());
  // The open check lets negative offsets pass, so write and read need this refusal of their own.
  // The values are a multiple of 4, one that rounding would change, and the smallest possible.
  for (std::int32_t offset : {-4, -5, INT_MIN}) {
    mm_.SetMapOffset(offset);
    std::u16string text = u"text";
    EXPECT_FALSE(mm_.WriteMMFile(text)) << offset;
    EXPECT_TRUE(HasError(mm_, MMErrorNumber(1105), u"WriteMMFile", kNegative));
    // Set anew so that the read starts from the same offset, whatever the write did to it.
    mm_.SetMapOffset(offset);
    EXPECT_FALSE(mm_.ReadMMFile(text)) << offset;
    EXPECT_TRUE(HasError(mm_, MMErrorNumber(1105), u"ReadMMFile", kNegative));
    EXPECT_EQ(text, u"text");
  }
  EXPECT_TRUE(mm_.CloseMMFile());
}

TEST_F(WriteReadTest, ACopyStaysInsideTheViewThatIsMappedAfterTheSizesChange) {
  // With a file of 256 K the enlarged view still passes the size checks, so the refusals below can
  // only come from the comparison with the view really mapped.
  mm_.SetMapFileSize(256);
  ASSERT_TRUE(OpenPagingFile());
  // The request now claims a view of 128 K, the view mapped has 64 K.
  mm_.SetMapBytesToMap(128);
  // Six characters padded to 8 would end at 65544, inside the claimed 131072 bytes but outside the
  // mapped 65536.
  mm_.SetMapOffset(65536);
  std::u16string text = u"beyond";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1106), u"WriteMMFile", kOutside));
  mm_.SetMapOffset(65532);
  EXPECT_FALSE(mm_.ReadMMFile(text));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1106), u"ReadMMFile", kOutside));

  text = u"last";
  // Four characters need no padding, so 65532 + 4 ends exactly at 65536.
  mm_.SetMapOffset(65532);
  EXPECT_TRUE(mm_.WriteMMFile(text)) << "the last four bytes of the view are inside it";
  EXPECT_TRUE(mm_.CloseMMFile());
}

// A regular file cut short by someone else: the view's pages lose their
// backing, so the copy faults inside the view.
class FailedCopyTest : public WriteReadTest {
protected:
  void SetUp() override {
    WriteReadTest::SetUp();
#ifdef _WIN32
    // A skip during set-up also keeps the test body from running.
    GTEST_SKIP() << "cuts a file under a live view, which the platform refuses (1224)";
#endif
    path_ = FreshDirectory() / "cut.dat";
    std::u16string permanent = U16(path_);
    std::u16string name = UniqueMappingName();
    ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
    // Cut only after the open, which needs the file at its full size to map the view.
    fs::resize_file(path_, 0);
  }
  fs::path path_;
};

TEST_F(FailedCopyTest, AFailedWriteClosesTheMappingAndReports1102) {
  // Three characters would be padded to four, so getting "abc" back shows that a failed write does
  // not hand out the padded text.
  std::u16string text = u"abc";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1102), u"WriteMMFile",
                       u"Error writing to memory-mapped file -- " + Text(k32::ERROR_NOACCESS)));
  EXPECT_FALSE(Text(k32::ERROR_NOACCESS).empty());
  EXPECT_EQ(text, u"abc");
  std::u16string again = u"abcd";
  EXPECT_FALSE(mm_.WriteMMFile(again));
  EXPECT_EQ(mm_.LastMMErrorNumber, MMErrorNumber(1104)) << "the clean-up closed the mapping";
}

TEST_F(FailedCopyTest, AFailedReadClosesTheMappingEmptiesTheBufferAndReports1103) {
  std::u16string buffer = u"12345678";
  EXPECT_FALSE(mm_.ReadMMFile(buffer));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1103), u"ReadMMFile",
                       u"Error reading from memory-mapped file -- " + Text(k32::ERROR_NOACCESS)));
  // A failed copy empties the buffer, unlike a refusal, which leaves it as the caller passed it.
  EXPECT_EQ(buffer, u"");
  EXPECT_FALSE(mm_.CloseMMFile()) << "already closed";
}

TEST_F(FailedCopyTest, AFailedCloseDuringTheCleanUpIsAppended) {
  int calls = 0;
  // Only the first close fails. Later ones go straight to kernel32, because the engine's wrapper
  // would call this function again.
  engine::SetCloseHandleForTesting([&calls](k32::HANDLE handle) {
    if (++calls == 1) {
      k32::SetLastError(k32::ERROR_ACCESS_DENIED);
      return k32::BOOL{0};
    }
    return k32::CloseHandle(handle);
  });
  std::u16string text = u"abcd";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  // The copy's number 1102 and its system text stay in front although the failed close sets
  // another last error later. The message about the close follows after three spaces.
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1102), u"WriteMMFile",
                       u"Error writing to memory-mapped file -- " + Text(k32::ERROR_NOACCESS) +
                           u"   " + u"Error closing the memory mapping -- " +
                           Text(k32::ERROR_ACCESS_DENIED)));
}

} // namespace
