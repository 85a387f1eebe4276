// SPDX-License-Identifier: MIT
// The copy path pads and converts the caller's own string where it stands:
// a refused request must leave that string exactly as it was, and texts long
// enough for the conversions' blocks must cross the view unchanged.
#include "engine/mm_error_numbers.h"
#include "engine_test_support.h"

namespace {

using namespace engine_test;
using engine::CreateMemoryMappedFile;
using engine::MMErrorNumber;

class CopyInPlaceTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetDefaultRequest(mm_);
    std::u16string permanent;
    std::u16string name = UniqueMappingName();
    ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  }
  void TearDown() override {
    mm_.CloseMMFile();
    EngineTest::TearDown();
  }
  CreateMemoryMappedFile mm_;
};

// Texts whose lengths need padding, refused by the request check (padded,
// they no longer fit before the view's end, or the offset lies past it) and
// by the view check (no view is open).
TEST_F(CopyInPlaceTest, ARefusedRequestLeavesTheCallersStringUnpadded) {
  struct Case {
    std::int32_t offset;
    std::size_t length;
  };
  const Case cases[] = {{65536 - 4, 5}, {65536 - 4, 6}, {65536 - 4, 7}, {65536 + 4, 5}};
  for (const Case &c : cases) {
    const std::u16string original(c.length, u'q');
    std::u16string text = original;
    mm_.SetMapOffset(c.offset);
    EXPECT_FALSE(mm_.WriteMMFile(text)) << c.offset << " " << c.length;
    EXPECT_NE(mm_.LastMMErrorNumber, 0);
    EXPECT_EQ(text, original) << "write changed the caller's string";
    std::u16string buffer = original;
    mm_.SetMapOffset(c.offset);
    EXPECT_FALSE(mm_.ReadMMFile(buffer));
    EXPECT_NE(mm_.LastMMErrorNumber, 0);
    EXPECT_EQ(buffer, original) << "read changed the caller's buffer";
  }
  mm_.SetMapOffset(0);
  ASSERT_TRUE(mm_.CloseMMFile());
  std::u16string text = u"abcdef";
  EXPECT_FALSE(mm_.WriteMMFile(text));
  EXPECT_EQ(mm_.LastMMErrorNumber, MMErrorNumber(1104));
  EXPECT_EQ(text, u"abcdef");
  EXPECT_FALSE(mm_.ReadMMFile(text));
  EXPECT_EQ(mm_.LastMMErrorNumber, MMErrorNumber(1104));
  EXPECT_EQ(text, u"abcdef");
}

TEST_F(CopyInPlaceTest, LongMixedTextsRoundTripThroughTheView) {
  const std::u16string pattern =
      u"plain ASCII text, 0123456789 \u00e9\u00fc\u20ac\u2014\u0081\u4e2d";
  for (std::size_t length : {61u, 64u, 1000u, 40001u}) {
    std::u16string text;
    while (text.size() < length) {
      text += text.size() % 3 == 0 ? pattern : std::u16string(50, u'x');
    }
    text.resize(length);
    std::u16string written = text;
    mm_.SetMapOffset(0);
    ASSERT_TRUE(mm_.WriteMMFile(written)) << length;
    ASSERT_EQ(written.size(), (length + 3) / 4 * 4);
    EXPECT_EQ(written.substr(0, length), text);
    EXPECT_EQ(written.substr(length), std::u16string(written.size() - length, u'\0'));

    std::u16string expected = text;
    for (char16_t &c : expected) {
      if (c == u'\u4e2d') {
        c = u'?';
      }
    }
    std::u16string buffer(length, u'.');
    mm_.SetMapOffset(0);
    ASSERT_TRUE(mm_.ReadMMFile(buffer));
    EXPECT_EQ(buffer, expected + std::u16string(buffer.size() - length, u'\0')) << length;
  }
}

} // namespace
