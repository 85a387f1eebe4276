// SPDX-License-Identifier: MIT
// The mapping request: size units, overflow, the checks of an open and of a
// text with their exact numbers and texts, padding and offset rounding.
#include "engine/mm_error_numbers.h"
#include "engine_test_support.h"

#include <climits>

namespace {

using namespace engine_test;
using engine::CreateMemoryMappedFile;

// Exercises the checks a mapping request goes through, from the setters that scale sizes to bytes,
// through the opening of a mapping, to each write or read on it. Setters reject only what
// overflows; whether the sizes fit together is decided later, when OpenMMFile, WriteMMFile or
// ReadMMFile runs. A table of requests covers the open, and a fixture with a mapping already open
// covers the texts. A refusal must leave the number, the method's name and the message in the
// object's error record, and the offset and text as they were.
const std::u16string kText1101 =
    u"User-defined error -- passed empty text string to write to memory-mapped file.";
// The messages are expected word for word, so any change of wording in the engine has to be made
// here as well.
const std::u16string kText1201 = u"User-defined error -- passed more bytes-to-map than the size of "
                                 u"the file minus the 64k offset into the file you specified.";
const std::u16string kText1209 = u"User-defined error -- the offset into the mapped file is "
                                 u"greater than the size of the bytes mapped.";
const std::u16string kText1210 = u"User-defined error -- the starting 64k segment of the mapped "
                                 u"file is greater than or equal to the size of the file.";
const std::u16string kText1211 =
    u"User-defined error -- the location of the starting 64k segment pluse the bytes requested "
    u"to map is greater than the file size.";

class SizePropertiesTest : public EngineTest {};

// File size and view size are given in units of 1024 bytes, the start region in units of 65536,
// and the offset in plain bytes: 128 becomes 131072, 1 becomes 65536 and 5 stays 5. A negative
// size is accepted here and left to the later checks.
TEST_F(SizePropertiesTest, AreSetInWindowUnitsAndKeptInBytes) {
  CreateMemoryMappedFile mm;
  EXPECT_EQ(mm.MapFileSize(), 0);
  EXPECT_EQ(mm.MapOffset(), 0);
  mm.SetMapFileSize(128);
  mm.SetMapStartRegion(1);
  mm.SetMapBytesToMap(64);
  mm.SetMapOffset(5);
  EXPECT_EQ(mm.MapFileSize(), 131072);
  EXPECT_EQ(mm.MapStartRegion(), 65536);
  EXPECT_EQ(mm.MapBytesToMap(), 65536);
  EXPECT_EQ(mm.MapOffset(), 5);
  mm.SetMapFileSize(-3);
  EXPECT_EQ(mm.MapFileSize(), -3072);
}

TEST_F(SizePropertiesTest, OverflowThrowsAndKeepsTheEarlierValue) {
  CreateMemoryMappedFile mm;
  // The largest values that still fit in 32 bits: 2097151 times 1024 is 2147482624, and 32767
  // times 65536 is 2147418112. One more of either unit passes INT_MAX.
  mm.SetMapFileSize(2097151);
  mm.SetMapBytesToMap(2097151);
  mm.SetMapStartRegion(32767);
  EXPECT_EQ(mm.MapFileSize(), 2147482624);
  EXPECT_EQ(mm.MapBytesToMap(), 2147482624);
  EXPECT_EQ(mm.MapStartRegion(), 2147418112);
  // The negative side reaches one region further, since -32768 times 65536 is exactly INT_MIN.
  mm.SetMapStartRegion(-32768);
  EXPECT_EQ(mm.MapStartRegion(), INT_MIN);

  // A small value is stored first, so that the 65536 found after the two throws can only be the
  // earlier value and not a clamped limit.
  mm.SetMapStartRegion(1);
  EXPECT_THROW(mm.SetMapStartRegion(32768), engine::OverflowError);
  EXPECT_THROW(mm.SetMapStartRegion(-32769), engine::OverflowError);
  EXPECT_THROW(mm.SetMapFileSize(2097152), engine::OverflowError);
  EXPECT_THROW(mm.SetMapBytesToMap(INT_MIN), engine::OverflowError);
  EXPECT_EQ(mm.MapStartRegion(), 65536);
  EXPECT_EQ(mm.MapFileSize(), 2147482624);
  EXPECT_EQ(mm.MapBytesToMap(), 2147482624);
}

// The setters neither clear nor fill the error record, whether they succeed or throw, so a number
// from an earlier operation stays readable while the next request is prepared.
TEST_F(SizePropertiesTest, ChangeNoErrorRecord) {
  CreateMemoryMappedFile mm;
  mm.LastMMErrorNumber = 7;
  mm.SetMapFileSize(1);
  EXPECT_THROW(mm.SetMapFileSize(INT_MAX), engine::OverflowError);
  EXPECT_EQ(mm.LastMMErrorNumber, 7);
}

// One request and what the check of an open makes of it: the number (0 when
// it passes) and the offset afterwards.
struct OpenCase {
  // Names the case in the test output, through the stream operator below.
  const char *what;
  // In the units of the setters: K for the file and the view, 64 K regions for the start, bytes
  // for the offset.
  std::int32_t fileKb, regions, bytesKb, offset;
  std::int32_t number;
  // Rounded up to a multiple of 4 when the check passes, and the value that was set when it fails.
  std::int32_t offsetAfter;
};

// Found by GoogleTest when it prints a parameter; without it a failing case would be shown as raw
// bytes.
std::ostream &operator<<(std::ostream &os, const OpenCase &c) {
  return os << c.what;
}

class OpenCheckTest : public EngineTest, public ::testing::WithParamInterface<OpenCase> {};

// Each case uses a fresh object and a unique name, so no request can meet the mapping or the error
// record of another.
TEST_P(OpenCheckTest, GivesTheNumberTextAndOffset) {
  const OpenCase &c = GetParam();
  CreateMemoryMappedFile mm;
  mm.SetMapFileSize(c.fileKb);
  mm.SetMapStartRegion(c.regions);
  mm.SetMapBytesToMap(c.bytesKb);
  mm.SetMapOffset(c.offset);
  std::u16string permanent = u"unused";
  std::u16string name = UniqueMappingName();
  const bool opened = mm.OpenMMFile(2, permanent, name);
  EXPECT_EQ(opened, c.number == 0);
  // Checked before the two outcomes part, because the offset is fixed for passing and failing
  // cases alike.
  EXPECT_EQ(mm.MapOffset(), c.offsetAfter);
  if (c.number == 0) {
    EXPECT_TRUE(NoError(mm));
    EXPECT_TRUE(mm.CloseMMFile());
    return;
  }
  // Any number other than the first three picks the text for 1211, so a case with a new number
  // needs a branch of its own here.
  const std::u16string *text = c.number == engine::MMErrorNumber(1201)   ? &kText1201
                               : c.number == engine::MMErrorNumber(1209) ? &kText1209
                               : c.number == engine::MMErrorNumber(1210) ? &kText1210
                                                                         : &kText1211;
  EXPECT_TRUE(HasError(mm, c.number, u"OpenMMFile", *text));
}

constexpr std::int32_t kN1201 = engine::MMErrorNumber(1201);
constexpr std::int32_t kN1209 = engine::MMErrorNumber(1209);
constexpr std::int32_t kN1210 = engine::MMErrorNumber(1210);
constexpr std::int32_t kN1211 = engine::MMErrorNumber(1211);

// In bytes, 1210 means region >= file, 1211 region + view > file, 1201 view > file - offset, and
// 1209 offset > view. Where several apply, the order decides: region 2 with a 128 K file also
// breaks 1211 but gives 1210, and offset INT_MAX also breaks 1209 but gives 1201. The extreme
// cases need sums wider than 32 bits: INT_MIN - 1024 would wrap to a large positive number and
// give 1211, where 1209 is expected because offset 0 exceeds a view of -1024.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenCheckTest,
    ::testing::Values(
        OpenCase{"window default passes", 128, 1, 64, 0, 0, 0},
        OpenCase{"region equal to the file size", 128, 2, 64, 0, kN1210, 0},
        OpenCase{"region beyond the file size", 128, 3, 64, 0, kN1210, 0},
        OpenCase{"negative file size", -128, 1, 64, 0, kN1210, 0},
        OpenCase{"region plus view 1 K beyond the file", 128, 1, 65, 0, kN1211, 0},
        OpenCase{"region plus view exactly the file", 128, 0, 128, 0, 0, 0},
        OpenCase{"view larger than file minus offset", 128, 0, 128, 1, kN1201, 1},
        OpenCase{"offset one byte beyond the view", 256, 0, 64, 65537, kN1209, 65537},
        OpenCase{"offset equal to the view passes", 256, 0, 64, 65536, 0, 65536},
        OpenCase{"offset 5 passes and becomes 8", 128, 1, 64, 5, 0, 8},
        OpenCase{"offset 8 stays 8", 128, 1, 64, 8, 0, 8},
        OpenCase{"offset 5 that fails stays 5", 128, 2, 64, 5, kN1210, 5},
        OpenCase{"largest sizes do not wrap", 2097151, 32767, 2097151, 0, kN1211, 0},
        OpenCase{"smallest region plus negative view does not wrap", 128, -32768, -1, 0, kN1209, 0},
        OpenCase{"largest offset does not wrap", 128, 1, 64, INT_MAX, kN1201, INT_MAX},
        OpenCase{"smallest offset does not wrap", 128, 1, 64, INT_MIN, 0, INT_MIN},
        OpenCase{"negative offset rounds up", 128, 1, 64, -5, 0, -4},
        OpenCase{"offset -1 rounds up to 0", 128, 1, 64, -1, 0, 0}));

// The check of a text runs on an open mapping: the default view of 64 K.
class TextCheckTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetDefaultRequest(mm_);
    std::u16string permanent;
    std::u16string name = UniqueMappingName();
    // A fatal failure here keeps the test body from running, so the tests may count on an open
    // mapping.
    ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  }
  void TearDown() override {
    // The result is ignored, as the mapping is closed here only to clean up.
    mm_.CloseMMFile();
    EngineTest::TearDown();
  }
  CreateMemoryMappedFile mm_;
};

// A read takes its length from the buffer it is given, so an empty one is refused just like an
// empty text to write.
TEST_F(TextCheckTest, EmptyTextFailsWith1101ForWriteAndRead) {
  std::u16string text;
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, engine::MMErrorNumber(1101), u"WriteMMFile", kText1101));
  EXPECT_FALSE(mm_.ReadMMFile(text));
  EXPECT_TRUE(HasError(mm_, engine::MMErrorNumber(1101), u"ReadMMFile", kText1101));
  EXPECT_EQ(text, u"");
}

TEST_F(TextCheckTest, OffsetAtExactlyViewMinusLengthPassesOneMoreFails) {
  std::u16string text = u"12345";
  // Five characters are padded to 8, and 65528 + 8 is exactly the 65536 bytes of the view. One
  // byte further on, 65529 + 8 is 65537 and the check fails.
  mm_.SetMapOffset(65536 - 8);
  EXPECT_TRUE(mm_.WriteMMFile(text));
  EXPECT_EQ(text, std::u16string(u"12345\0\0\0", 8));
  EXPECT_TRUE(NoError(mm_));

  // Set again, because the successful write has padded the text to 8 characters.
  text = u"12345";
  mm_.SetMapOffset(65536 - 7);
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, engine::MMErrorNumber(1209), u"WriteMMFile", kText1209));
  EXPECT_EQ(text, u"12345") << "a refused text is given back unpadded";
  EXPECT_EQ(mm_.MapOffset(), 65536 - 7) << "a failed check leaves the offset unrounded";

  std::u16string buffer = u"     ";
  EXPECT_FALSE(mm_.ReadMMFile(buffer));
  EXPECT_TRUE(HasError(mm_, engine::MMErrorNumber(1209), u"ReadMMFile", kText1209));
  EXPECT_EQ(buffer, u"     ");
}

TEST_F(TextCheckTest, ChecksTheSizesAsTheyAreNowInTheOrderOfTheSteps) {
  std::u16string text = u"abcd";
  // The sizes are changed after the open, and the checks follow the new values although the
  // mapping itself stays as it was. Region 2 starts at 131072, the very size of the file.
  mm_.SetMapStartRegion(2);
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, kN1210, u"WriteMMFile", kText1210));
  // Now 65536 + 66560 makes 132096, which is 1024 bytes beyond the file.
  mm_.SetMapBytesToMap(65);
  mm_.SetMapStartRegion(1);
  EXPECT_FALSE(mm_.ReadMMFile(text));
  EXPECT_TRUE(HasError(mm_, kN1211, u"ReadMMFile", kText1211));
  mm_.SetMapStartRegion(0);
  mm_.SetMapBytesToMap(128);
  // Region 0 with a 128 K view fits exactly, but an offset of 4 leaves 131068 bytes for a view of
  // 131072.
  mm_.SetMapOffset(4);
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_TRUE(HasError(mm_, kN1201, u"WriteMMFile", kText1201));
  EXPECT_EQ(text, u"abcd");
}

TEST_F(TextCheckTest, TheWindowsSampleTextIsNotPadded) {
  const std::u16string sentence = u"These are the times that try men's souls. You must be "
                                  u"bitten by the bytes. Christmas is coming.";
  std::u16string text = sentence + u"  " + sentence;
  // 192 is a multiple of 4, the one condition under which a text comes back with its length
  // unchanged.
  ASSERT_EQ(text.size(), 192u);
  const std::u16string before = text;
  EXPECT_TRUE(mm_.WriteMMFile(text));
  EXPECT_EQ(text, before);
}

// Success empties the record, so what it holds describes the latest operation and not an older
// failure.
TEST_F(TextCheckTest, AFailedOperationFollowedByAGoodOneLeavesAnEmptyRecord) {
  std::u16string empty;
  EXPECT_FALSE(mm_.WriteMMFile(empty));
  std::u16string text = u"ok";
  EXPECT_TRUE(mm_.WriteMMFile(text));
  EXPECT_TRUE(NoError(mm_));
}

} // namespace
