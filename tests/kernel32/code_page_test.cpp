// The windows-1252 code page, checked against glibc's iconv.
#include "platform/kernel32/kernel32.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifndef _WIN32
#include <iconv.h>
#endif

using namespace kernel32;

namespace {

#ifdef _WIN32
// No iconv on the Windows build: the page's table, which differs from Latin-1
// only between 0x80 and 0x9F (-1 where the page has no character).
constexpr int kHighRow[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};

int iconv_widen(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighRow[byte - 0x80] : byte;
}

bool iconv_narrow(char16_t c, char &out) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (iconv_widen(static_cast<unsigned char>(byte)) == c) {
      out = static_cast<char>(byte);
      return true;
    }
  }
  return false;
}
#else
// The page's character for a byte according to iconv; -1 if iconv has none.
int iconv_widen(unsigned char byte) {
  iconv_t cd = ::iconv_open("UTF-16LE", "WINDOWS-1252");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4];
  char *src = in, *dst = reinterpret_cast<char *>(out);
  size_t in_left = 1, out_left = sizeof out;
  size_t done = ::iconv(cd, &src, &in_left, &dst, &out_left);
  ::iconv_close(cd);
  if (done == static_cast<size_t>(-1) || out_left != 2)
    return -1;
  return out[0] | (out[1] << 8);
}

// The page's byte for a character according to iconv; false if it has none.
bool iconv_narrow(char16_t c, char &out) {
  static iconv_t cd = ::iconv_open("WINDOWS-1252", "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  unsigned char in[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
  char *src = reinterpret_cast<char *>(in), *dst = &out;
  size_t in_left = 2, out_left = 1;
  bool known = ::iconv(cd, &src, &in_left, &dst, &out_left) != static_cast<size_t>(-1);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return known;
}
#endif

TEST(CodePage, BytesWidenAsIconvSaysAndTheFiveGapsStandForThemselves) {
  const unsigned gaps[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    char16_t out = 0;
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &out, 1), 1);
    int expected = iconv_widen(static_cast<unsigned char>(byte));
    bool gap = std::find(std::begin(gaps), std::end(gaps), byte) != std::end(gaps);
    if (gap && expected < 0)
      expected = static_cast<int>(byte); // iconv leaves the page's gaps undefined
    EXPECT_EQ(static_cast<int>(out), expected) << std::hex << byte;
    char back = 0;
    ASSERT_EQ(WideCharToMultiByte(CP_1252, 0, &out, 1, &back, 1, nullptr, nullptr), 1);
    EXPECT_EQ(static_cast<unsigned char>(back), byte) << "round trip of " << std::hex << byte;
  }
}

TEST(CodePage, EveryCharacterNarrowsAsIconvSaysOrToQuestionMark) {
  int mismatches = 0;
  for (unsigned c = 1; c < 0x10000; ++c) {
    char16_t unit = static_cast<char16_t>(c);
    char mine = 0;
    BOOL used = -1;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, &unit, 1, &mine, 1, nullptr, &used), 1);
    char out = 0;
    bool known = iconv_narrow(unit, out);
    const bool gap = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    char expected = known ? out : (gap ? static_cast<char>(c) : '?');
    bool expected_used = !known && !gap;
    if (mine != expected || (used != 0) != expected_used)
      ++mismatches;
    EXPECT_EQ(mine, expected) << std::hex << c;
    if (mismatches > 10)
      break;
  }
  EXPECT_EQ(mismatches, 0);
}

// The ASCII fast path handles blocks; non-ASCII characters anywhere in a
// block, and tails of every length, must come out as one by one.
TEST(CodePage, LongTextMatchesCharacterByCharacterConversion) {
  const char16_t specials[] = {u'\u20AC', u'\u00E9', u'\u4E2D', u'\u0081', u'\u2122', u'\u00FF'};
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
    for (std::size_t at = 0; at < length; at += (length > 40 ? 7 : 1)) {
      for (char16_t special : specials) {
        std::u16string text(length, u'a');
        for (std::size_t i = 0; i < length; ++i)
          text[i] = static_cast<char16_t>(u' ' + i % 90);
        text[at] = special;
        std::string fast(length, '\0');
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(length), fast.data(),
                                      static_cast<int>(length), nullptr, nullptr),
                  static_cast<int>(length));
        for (std::size_t i = 0; i < length; ++i) {
          char one = 0;
          WideCharToMultiByte(CP_ACP, 0, &text[i], 1, &one, 1, nullptr, nullptr);
          ASSERT_EQ(fast[i], one) << "length " << length << " at " << i;
        }
      }
    }
  }
}

TEST(CodePage, LengthsBuffersAndDefaults) {
  const char16_t text[] = u"Gr\u00FC\u00DF \u20AC \u4E2D";
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 9)
      << "-1 counts the terminating NUL";
  char out[10];
  BOOL used = 0;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used), 9);
  EXPECT_EQ(std::string(out), "Gr\xFC\xDF \x80 ?");
  EXPECT_TRUE(used);
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 8, out, 8, "#", &used), 8);
  EXPECT_EQ(std::string(out, 8), "Gr\xFC\xDF \x80 #");

  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  const char bytes[] = "a\0b\x80";
  char16_t wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, 4, wide, 4), 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"a\0b\u20AC", 4)) << "NUL stays inside";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The layer has one code page; the platform has many more.
TEST(CodePage, OtherCodePagesAreRefused) {
  const char16_t text[] = u"Gr\u00FC\u00DF \u20AC \u4E2D";
  char out[10];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(65001, 0, text, -1, out, 10, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
