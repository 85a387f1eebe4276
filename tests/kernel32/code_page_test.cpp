// SPDX-License-Identifier: MIT
// The single-byte code pages, every byte and every character checked against
// glibc's iconv, their best fit for text, and the page that the locale picks.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>
#ifndef _WIN32
#include <iconv.h>
#endif

using namespace kernel32;

namespace {

constexpr UINT kPages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};

#ifndef _WIN32 // no iconv on the Windows build
std::string iconv_name(UINT page) {
  return "CP" + std::to_string(page);
}

// The page's character for a byte according to iconv; -1 if iconv has none.
int iconv_widen(UINT page, unsigned char byte) {
  iconv_t cd = ::iconv_open("UTF-16LE", iconv_name(page).c_str());
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8];
  char *src = in, *dst = reinterpret_cast<char *>(out);
  size_t in_left = 1, out_left = sizeof out;
  size_t done = ::iconv(cd, &src, &in_left, &dst, &out_left);
  ::iconv(cd, nullptr, nullptr, &dst, &out_left); // what a stateful page keeps back
  ::iconv_close(cd);
  if (done == static_cast<size_t>(-1) || out_left != sizeof out - 2)
    return -1;
  return out[0] | (out[1] << 8);
}

// iconv's one byte for a character, if it has exactly one.
class IconvNarrow {
public:
  explicit IconvNarrow(UINT page) : cd_(::iconv_open(iconv_name(page).c_str(), "UTF-16LE")) {}
  ~IconvNarrow() { ::iconv_close(cd_); }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<unsigned char> operator()(char16_t c) {
    unsigned char in[2] = {static_cast<unsigned char>(c & 0xFF),
                           static_cast<unsigned char>(c >> 8)};
    char out[8];
    char *src = reinterpret_cast<char *>(in), *dst = out;
    size_t in_left = 2, out_left = sizeof out;
    const bool known = ::iconv(cd_, &src, &in_left, &dst, &out_left) != static_cast<size_t>(-1);
    ::iconv(cd_, nullptr, nullptr, &dst, &out_left);
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (!known || out_left != sizeof out - 1)
      return std::nullopt; // none, or a base and a combining mark (1255)
    return static_cast<unsigned char>(out[0]);
  }

private:
  iconv_t cd_;
};
#endif

class EveryPage : public ::testing::TestWithParam<UINT> {};

INSTANTIATE_TEST_SUITE_P(CodePage, EveryPage, ::testing::ValuesIn(kPages),
                         [](const auto &info) { return "cp" + std::to_string(info.param); });

// Every byte widens as iconv says, a byte that iconv leaves undefined stands
// for the character of its own number, and every byte comes back as itself.
TEST_P(EveryPage, BytesWidenAsIconvSaysAndComeBackAsThemselves) {
#ifdef _WIN32
  GTEST_SKIP() << "checked against glibc iconv, which that build does not have";
#else
  const UINT page = GetParam();
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    char16_t out = 0;
    ASSERT_EQ(MultiByteToWideChar(page, 0, &in, 1, &out, 1), 1);
    int expected = iconv_widen(page, static_cast<unsigned char>(byte));
    if (expected < 0)
      expected = static_cast<int>(byte);
    EXPECT_EQ(static_cast<int>(out), expected) << std::hex << byte;
    for (DWORD flags : {DWORD{0}, WC_NO_BEST_FIT_CHARS}) {
      char back = 0;
      BOOL used = -1;
      ASSERT_EQ(WideCharToMultiByte(page, flags, &out, 1, &back, 1, nullptr, &used), 1);
      EXPECT_EQ(static_cast<unsigned char>(back), byte) << "round trip of " << std::hex << byte;
      EXPECT_FALSE(used);
    }
  }
#endif
}

// Every character narrows exactly as iconv says when asked for no best fit,
// or else to the default character; in text (flags 0) a character the page
// lacks becomes a byte of its best fit without "used default", or the default.
TEST_P(EveryPage, EveryCharacterNarrowsAsIconvSaysOrToItsBestFitOrToQuestionMark) {
#ifdef _WIN32
  GTEST_SKIP() << "checked against glibc iconv, which that build does not have";
#else
  const UINT page = GetParam();
  IconvNarrow iconv_narrow(page);
  ASSERT_TRUE(iconv_narrow.ok());
  int mismatches = 0;
  for (unsigned c = 1; c < 0x10000 && mismatches <= 10; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    std::optional<unsigned char> expected = iconv_narrow(unit);
    char16_t widened_gap = 0;
    if (!expected && c >= 0x80 && c < 0x100) {
      char byte = static_cast<char>(c);
      MultiByteToWideChar(page, 0, &byte, 1, &widened_gap, 1);
      if (widened_gap == unit)
        expected = static_cast<unsigned char>(c); // a byte iconv leaves undefined
    }
    char exact = 0;
    BOOL used = -1;
    ASSERT_EQ(WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &unit, 1, &exact, 1, nullptr, &used),
              1);
    const char want = expected ? static_cast<char>(*expected) : '?';
    if (exact != want || (used != 0) != !expected) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << c << " gave " << int(static_cast<unsigned char>(exact))
                    << " used " << used;
    }
    char text = 0;
    BOOL text_used = -1;
    ASSERT_EQ(WideCharToMultiByte(page, 0, &unit, 1, &text, 1, nullptr, &text_used), 1);
    if (expected) {
      if (text != want) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << c << " is held but was written as another byte";
      }
    } else if (text_used && text != '?') {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << c << ": best fit and used default disagree";
    }
  }
  EXPECT_EQ(mismatches, 0);
#endif
}

// A best fit is never a byte that stands for the character itself, and a
// surrogate never has one.
TEST_P(EveryPage, BestFitNeverClaimsExactnessAndSkipsSurrogates) {
  const UINT page = GetParam();
  for (unsigned c = 0xD800; c < 0xE000; c += 0x37) {
    const char16_t unit = static_cast<char16_t>(c);
    char out = 0;
    BOOL used = 0;
    ASSERT_EQ(WideCharToMultiByte(page, 0, &unit, 1, &out, 1, nullptr, &used), 1);
    EXPECT_EQ(out, '?');
    EXPECT_TRUE(used);
  }
}

struct BestFitCase {
  UINT page;
  char16_t character;
  unsigned char byte;
};

// The platform's examples, and a letter of each script's page.
TEST(CodePage, TextTakesTheBestFitAndNoBestFitTakesTheDefault) {
  const BestFitCase cases[] = {
      {1252, u'\u0100', 'A'},  {1252, u'\u2212', '-'},  {1252, u'\uFF21', 'A'},
      {1252, u'\u3000', ' '},  {1252, u'\u1EA0', 'A'},  {1252, u'\u0103', 'a'},
      {1251, u'\u0400', 0xC5}, {1251, u'\u00E9', 'e'},  {1251, u'\u2212', '-'},
      {1250, u'\u00C5', 'A'},  {1253, u'\u1F00', 0xE1}, {1255, u'\uFB2E', 0xE0},
      {1256, u'\uFE8D', 0xC7}, {1257, u'\u201E', 0x84}, {874, u'\u2212', '-'},
      {874, u'\u00E9', 'e'},   {1254, u'\uFF10', '0'},  {1252, u'\u2015', '-'},
  };
  for (const BestFitCase &test : cases) {
    char out = 0;
    BOOL used = -1;
    ASSERT_EQ(WideCharToMultiByte(test.page, 0, &test.character, 1, &out, 1, nullptr, &used), 1);
    EXPECT_EQ(static_cast<unsigned char>(out), test.byte)
        << test.page << " U+" << std::hex << int(test.character);
    EXPECT_FALSE(used) << "a best fit is no default";
    ASSERT_EQ(WideCharToMultiByte(test.page, WC_NO_BEST_FIT_CHARS, &test.character, 1, &out, 1,
                                  nullptr, &used),
              1);
    const bool held = static_cast<unsigned char>(out) == test.byte && !used;
    if (!held) {
      EXPECT_EQ(out, '?') << test.page << " U+" << std::hex << int(test.character);
      EXPECT_TRUE(used);
    }
  }
  // The count-only call answers "used default" the same way.
  const char16_t fits[] = u"\u0100\u2212\uFF21\u3000";
  BOOL used = -1;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, fits, 4, nullptr, 0, nullptr, &used), 4);
  EXPECT_FALSE(used);
  EXPECT_EQ(WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, fits, 4, nullptr, 0, nullptr, &used),
            4);
  EXPECT_TRUE(used);
}

TEST(CodePage, AnOutputBufferThatIsTooSmallHoldsWhatFitted) {
  const char16_t text[] = u"Gr\u00FC\u00DF\u0100 und mehr";
  char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(out, 8), std::string("Gr\xFC\xDF"
                                             "A###"));
}

// Runs of each page convert in blocks; characters outside them anywhere in
// a block, and tails of every length, must come out as one by one.
TEST_P(EveryPage, LongMixedTextMatchesOneByOneBothWays) {
  const UINT page = GetParam();
  std::mt19937 random(page);
  std::vector<char16_t> alphabet;
  for (unsigned byte = 0x20; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    char16_t c = 0;
    MultiByteToWideChar(page, 0, &in, 1, &c, 1);
    alphabet.push_back(c);
  }
  alphabet.insert(alphabet.end(), {u'\u4E2D', u'\u0100', u'\uFF21', u'\u2212', char16_t{0xD800}});
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 100, 1000, 5000}) {
    for (int round = 0; round < 20; ++round) {
      std::u16string text(length, u' ');
      // Mostly one script's run, with other characters sprinkled in.
      for (char16_t &c : text)
        c = alphabet[random() % 8 == 0 ? random() % alphabet.size()
                                       : alphabet.size() - 5 - 1 - random() % 64];
      std::string fast(length, '\0');
      ASSERT_EQ(WideCharToMultiByte(page, 0, text.data(), static_cast<int>(length), fast.data(),
                                    static_cast<int>(length), nullptr, nullptr),
                static_cast<int>(length));
      std::u16string wide(length, u'\0');
      ASSERT_EQ(MultiByteToWideChar(page, 0, fast.data(), static_cast<int>(length), wide.data(),
                                    static_cast<int>(length)),
                static_cast<int>(length));
      for (std::size_t i = 0; i < length; ++i) {
        char one = 0;
        WideCharToMultiByte(page, 0, &text[i], 1, &one, 1, nullptr, nullptr);
        ASSERT_EQ(fast[i], one) << "length " << length << " at " << i;
        char16_t back = 0;
        MultiByteToWideChar(page, 0, &fast[i], 1, &back, 1);
        ASSERT_EQ(wide[i], back) << "length " << length << " at " << i;
      }
    }
  }
}

// Outputs of a megabyte and more stream from an aligned position on, through
// blocks of their own: on every page, at any alignment of the output, they
// must come out as pieces too short for any block, which the tables alone do.
TEST_P(EveryPage, StreamedTextMatchesTheTablesBothWays) {
  const UINT page = GetParam();
  std::mt19937 random(page + 1);
  std::vector<char16_t> alphabet;
  for (unsigned byte = 0x20; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    char16_t c = 0;
    MultiByteToWideChar(page, 0, &in, 1, &c, 1);
    alphabet.push_back(c);
  }
  alphabet.insert(alphabet.end(), {u'\u4E2D', u'\u0100', u'\uFF21', u'\u2212', char16_t{0}});
  const std::size_t length = (std::size_t{1} << 20) + 77;
  std::u16string text(length, u' ');
  for (char16_t &c : text)
    c = random() % 2 == 0 ? u'e' : alphabet[random() % alphabet.size()];
  constexpr int kPiece = 7;
  for (std::size_t misalign : {0u, 5u, 40u}) {
    std::string bytes(length + 64, '\0');
    char *out = bytes.data() + misalign;
    ASSERT_EQ(WideCharToMultiByte(page, 0, text.data(), static_cast<int>(length), out,
                                  static_cast<int>(length), nullptr, nullptr),
              static_cast<int>(length));
    std::string pieces(length, '\0');
    for (std::size_t i = 0; i < length; i += kPiece) {
      const int n = static_cast<int>(std::min<std::size_t>(kPiece, length - i));
      WideCharToMultiByte(page, 0, &text[i], n, &pieces[i], n, nullptr, nullptr);
    }
    const auto narrowed = std::mismatch(pieces.begin(), pieces.end(), out);
    EXPECT_EQ(narrowed.first, pieces.end())
        << "narrowing, output misaligned by " << misalign << ", first difference at "
        << narrowed.first - pieces.begin();

    std::u16string wide(length + 32, u'\0');
    char16_t *back = wide.data() + misalign % 32;
    ASSERT_EQ(MultiByteToWideChar(page, 0, pieces.data(), static_cast<int>(length), back,
                                  static_cast<int>(length)),
              static_cast<int>(length));
    std::u16string widePieces(length, u'\0');
    for (std::size_t i = 0; i < length; i += kPiece) {
      const int n = static_cast<int>(std::min<std::size_t>(kPiece, length - i));
      MultiByteToWideChar(page, 0, &pieces[i], n, &widePieces[i], n);
    }
    const auto widened = std::mismatch(widePieces.begin(), widePieces.end(), back);
    EXPECT_EQ(widened.first, widePieces.end())
        << "widening, output misaligned by " << misalign % 32 << " characters, first difference at "
        << widened.first - widePieces.begin();
  }
}

struct LocaleCase {
  const char *lc_all;
  const char *lc_ctype;
  const char *lang;
  UINT page;
};

// GetACP in a process started under each locale: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty decides, by its language.
TEST(CodePage, TheLocaleOfTheProcessPicksItsPage) {
#ifdef _WIN32
  GTEST_SKIP() << "the page follows the Linux locale";
#else
  ASSERT_NE(GetACP(), 0u); // this process's own page is fixed before the environment changes
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, 1252},
      {"C", nullptr, "ru_RU.UTF-8", 1252},
      {nullptr, nullptr, "POSIX", 1252},
      {nullptr, nullptr, "C.UTF-8", 1252},
      {"", "", "ru_RU.UTF-8", 1251},
      {nullptr, "uk_UA.UTF-8", "de_DE.UTF-8", 1251},
      {"el_GR.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", 1253},
      {nullptr, nullptr, "de_DE.UTF-8", 1252},
      {nullptr, nullptr, "fr_FR", 1252},
      {nullptr, nullptr, "cs_CZ.UTF-8", 1250},
      {nullptr, nullptr, "pl_PL.ISO-8859-2", 1250},
      {nullptr, nullptr, "hu_HU", 1250},
      {nullptr, nullptr, "ro_RO.UTF-8", 1250},
      {nullptr, nullptr, "hr_HR.UTF-8", 1250},
      {nullptr, nullptr, "sk_SK.UTF-8", 1250},
      {nullptr, nullptr, "sl_SI.UTF-8", 1250},
      {nullptr, nullptr, "sq_AL.UTF-8", 1250},
      {nullptr, nullptr, "bs_BA.UTF-8", 1250},
      {nullptr, nullptr, "ru", 1251},
      {nullptr, nullptr, "be_BY.UTF-8", 1251},
      {nullptr, nullptr, "bg_BG.CP1251", 1251},
      {nullptr, nullptr, "mk_MK.UTF-8", 1251},
      {nullptr, nullptr, "sr_RS.UTF-8", 1251},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", 1250},
      {nullptr, nullptr, "kk_KZ.UTF-8", 1251},
      {nullptr, nullptr, "ky_KG.UTF-8", 1251},
      {nullptr, nullptr, "mn_MN.UTF-8", 1251},
      {nullptr, nullptr, "tt_RU.UTF-8@iqtelif", 1251},
      {nullptr, nullptr, "tr_TR.UTF-8", 1254},
      {nullptr, nullptr, "az_AZ.UTF-8", 1254},
      {nullptr, nullptr, "he_IL.UTF-8", 1255},
      {nullptr, nullptr, "ar_EG.UTF-8", 1256},
      {nullptr, nullptr, "fa_IR.UTF-8", 1256},
      {nullptr, nullptr, "ur_PK.UTF-8", 1256},
      {nullptr, nullptr, "et_EE.UTF-8", 1257},
      {nullptr, nullptr, "lv_LV.UTF-8", 1257},
      {nullptr, nullptr, "lt_LT.UTF-8", 1257},
      {nullptr, nullptr, "th_TH.UTF-8", 874},
      {nullptr, nullptr, "ja_JP.UTF-8", 1252},
      {nullptr, nullptr, "zh_CN.GB18030", 1252},
      {nullptr, nullptr, "ko_KR.EUC-KR", 1252},
      {nullptr, nullptr, "vi_VN.UTF-8", 1252},
      {nullptr, nullptr, "en_US.UTF-8", 1252},
  };
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char *value = std::getenv(names[i]))
      saved[i] = value;
  for (const LocaleCase &test : cases) {
    const char *values[] = {test.lc_all, test.lc_ctype, test.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        ::setenv(names[i], values[i], 1);
      else
        ::unsetenv(names[i]);
    }
    kernel32_test::HelperProcess helper;
    EXPECT_EQ(helper.call("acp"), "ok " + std::to_string(test.page))
        << "LC_ALL=" << (test.lc_all ? test.lc_all : "(unset)")
        << " LC_CTYPE=" << (test.lc_ctype ? test.lc_ctype : "(unset)")
        << " LANG=" << (test.lang ? test.lang : "(unset)");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
#endif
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

// The layer has the single-byte pages only; the platform has many more.
TEST(CodePage, OtherCodePagesAreRefused) {
  const char16_t text[] = u"Gr\u00FC\u00DF \u20AC \u4E2D";
  char out[10];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(65001, 0, text, -1, out, 10, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
