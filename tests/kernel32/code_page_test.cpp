// SPDX-License-Identifier: MIT
// The single-byte code pages: every byte and every 16-bit unit as the
// checked-in tables (taken from the platform) say, on Linux against the layer
// and on the Windows build against the platform itself; a second look at the
// characters through glibc's iconv; the calls' edges in one table of cases;
// and the page that the locale picks.
#include "platform/kernel32/kernel32.h"
// The data the layer is built from (a header of constants only).
#include KERNEL32_CODE_PAGE_TABLES
#include "tests/kernel32/helper_process.h"

#include <algorithm>
#include <array>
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
std::string IconvName(UINT page) {
  return "CP" + std::to_string(page);
}

// The page's character for a byte according to iconv; -1 if iconv has none.
int IconvWiden(UINT page, unsigned char byte) {
  iconv_t cd = ::iconv_open("UTF-16LE", IconvName(page).c_str());
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8];
  char *src = in, *dst = reinterpret_cast<char *>(out);
  size_t inLeft = 1, outLeft = sizeof out;
  size_t done = ::iconv(cd, &src, &inLeft, &dst, &outLeft);
  ::iconv(cd, nullptr, nullptr, &dst, &outLeft); // what a stateful page keeps back
  ::iconv_close(cd);
  if (done == static_cast<size_t>(-1) || outLeft != sizeof out - 2) {
    return -1;
  }
  return out[0] | (out[1] << 8);
}

// iconv's one byte for a character, if it has exactly one.
class IconvNarrow {
public:
  explicit IconvNarrow(UINT page) : cd_(::iconv_open(IconvName(page).c_str(), "UTF-16LE")) {}
  ~IconvNarrow() { ::iconv_close(cd_); }
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<unsigned char> operator()(char16_t c) {
    unsigned char in[2] = {static_cast<unsigned char>(c & 0xFF),
                           static_cast<unsigned char>(c >> 8)};
    char out[8];
    char *src = reinterpret_cast<char *>(in), *dst = out;
    size_t inLeft = 2, outLeft = sizeof out;
    const bool known = ::iconv(cd_, &src, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1);
    ::iconv(cd_, nullptr, nullptr, &dst, &outLeft);
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (!known || outLeft != sizeof out - 1) {
      return std::nullopt; // none, or a base and a combining mark (1255)
    }
    return static_cast<unsigned char>(out[0]);
  }

private:
  iconv_t cd_;
};
#endif

class EveryPage : public ::testing::TestWithParam<UINT> {};

INSTANTIATE_TEST_SUITE_P(CodePage, EveryPage, ::testing::ValuesIn(kPages),
                         [](const auto &info) { return "cp" + std::to_string(info.param); });

#ifndef _WIN32
// The one byte that the platform defines and glibc's table does not.
constexpr struct {
  UINT page;
  unsigned byte;
  char16_t character;
} kIconvGaps[] = {{1255, 0xCA, u'\u05BA'}};

bool IsPrivateUse(char16_t c) {
  return c >= 0xE000 && c <= 0xF8FF;
}

// The character of a byte that iconv leaves undefined: the platform's
// private-use character or C1 control (checked to be one), or a gap of
// glibc's table.
std::optional<char16_t> PlatformOnly(UINT page, unsigned byte, char16_t widened) {
  for (const auto &gap : kIconvGaps) {
    if (gap.page == page && gap.byte == byte) {
      return gap.character;
    }
  }
  // The C1 controls that the platform keeps as bytes of their own number.
  const bool control = widened == byte && byte >= 0x80 && byte < 0xA0;
  return IsPrivateUse(widened) || control ? std::optional<char16_t>(widened) : std::nullopt;
}
#endif

// Every byte widens as iconv says (a byte that iconv leaves undefined to a
// private-use character or a C1 control, but for glibc's gaps), and comes
// back as itself.
TEST_P(EveryPage, BytesWidenAsIconvSaysAndComeBackAsThemselves) {
#ifdef _WIN32
  GTEST_SKIP() << "checked against glibc iconv, which that build does not have";
#else
  const UINT page = GetParam();
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    char16_t out = 0;
    ASSERT_EQ(MultiByteToWideChar(page, 0, &in, 1, &out, 1), 1);
    const int fromIconv = IconvWiden(page, static_cast<unsigned char>(byte));
    if (fromIconv >= 0) {
      EXPECT_EQ(static_cast<int>(out), fromIconv) << std::hex << byte;
    } else {
      const std::optional<char16_t> platform = PlatformOnly(page, byte, out);
      EXPECT_TRUE(platform && *platform == out) << "undefined byte " << std::hex << byte;
    }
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

// Every character narrows exactly as iconv says when asked for no best fit
// (and the characters of bytes iconv leaves undefined to those bytes), or
// else to the default character; in text (flags 0) a character the page lacks
// becomes a byte of its best fit without "used default", or the default.
TEST_P(EveryPage, EveryCharacterNarrowsAsIconvSaysOrToItsBestFitOrToQuestionMark) {
#ifdef _WIN32
  GTEST_SKIP() << "checked against glibc iconv, which that build does not have";
#else
  const UINT page = GetParam();
  IconvNarrow iconvNarrow(page);
  ASSERT_TRUE(iconvNarrow.Ok());
  std::vector<int> platformOnly(0x10000, -1);
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    if (IconvWiden(page, static_cast<unsigned char>(byte)) < 0) {
      char in = static_cast<char>(byte);
      char16_t widened = 0;
      MultiByteToWideChar(page, 0, &in, 1, &widened, 1);
      if (PlatformOnly(page, byte, widened)) {
        platformOnly[widened] = static_cast<int>(byte);
      }
    }
  }
  int mismatches = 0;
  for (unsigned c = 1; c < 0x10000 && mismatches <= 10; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    std::optional<unsigned char> expected = iconvNarrow(unit);
    if (!expected && platformOnly[c] >= 0) {
      expected = static_cast<unsigned char>(platformOnly[c]);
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
    BOOL textUsed = -1;
    ASSERT_EQ(WideCharToMultiByte(page, 0, &unit, 1, &text, 1, nullptr, &textUsed), 1);
    if (expected) {
      if (text != want) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << c << " is held but was written as another byte";
      }
    } else if (textUsed && text != '?') {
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
  // Steps of 0x37 take 38 samples from the 2048 surrogates, from both the high and the low half.
  // Each is passed alone, so it never forms a pair.
  for (unsigned c = 0xD800; c < 0xE000; c += 0x37) {
    const char16_t unit = static_cast<char16_t>(c);
    char out = 0;
    BOOL used = 0;
    ASSERT_EQ(WideCharToMultiByte(page, 0, &unit, 1, &out, 1, nullptr, &used), 1);
    EXPECT_EQ(out, '?');
    EXPECT_TRUE(used);
  }
}

// What the checked-in tables say one page does: the character of every byte,
// the byte of every character the page holds, and its best fits.
struct ExpectedPage {
  std::array<char16_t, 256> characters{};
  std::vector<int> exact = std::vector<int>(0x10000, -1);
  std::vector<int> fit = std::vector<int>(0x10000, -1);
  std::array<std::u16string, 256> decomposed;
};

ExpectedPage ExpectedFromTables(UINT number) {
  ExpectedPage expected;
  for (const auto &page : kernel32::detail::kPageCharacters) {
    if (page.number != number) {
      continue;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
      const char16_t c = byte < 0x80 ? static_cast<char16_t>(byte) : page.high[byte - 0x80];
      expected.characters[byte] = c;
      expected.exact[c] = static_cast<int>(byte);
      expected.decomposed[byte] = std::u16string(1, c);
    }
    for (unsigned i = 0; i < page.fitCount; ++i) {
      const auto &fit = kernel32::detail::kBestFit[page.firstFit + i];
      expected.fit[fit.from] = fit.byte;
    }
    for (unsigned i = 0; i < page.decompositionCount; ++i) {
      const auto &d = kernel32::detail::kDecompositions[page.firstDecomposition + i];
      std::u16string units;
      for (char16_t unit : d.units) {
        if (unit != 0) {
          units += unit;
        }
      }
      expected.decomposed[d.byte] = units;
    }
    return expected;
  }
  ADD_FAILURE() << "no tables for page " << number;
  return expected;
}

// Every byte (flags 0, MB_ERR_INVALID_CHARS, MB_COMPOSITE) and every 16-bit
// unit (flags 0 and WC_NO_BEST_FIT_CHARS, with "used default") converts as the
// checked-in tables say: the layer's answers on Linux, the platform's on the
// Windows build, where this is the check that the tables are the platform's.
TEST_P(EveryPage, EveryByteAndUnitConvertsAsTheTablesSay) {
  const UINT page = GetParam();
  const ExpectedPage expected = ExpectedFromTables(page);
  int mismatches = 0;
  const auto differ = [&](const std::string &what) {
    if (++mismatches <= 20) {
      ADD_FAILURE() << page << " " << what;
    }
  };
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    const char16_t c = expected.characters[byte];
    char16_t out = 0;
    if (MultiByteToWideChar(page, 0, &in, 1, &out, 1) != 1 || out != c) {
      differ("byte " + std::to_string(byte) + " widens to " + std::to_string(out));
    }
    const bool undefined = c >= 0xE000 && c <= 0xF8FF;
    SetLastError(0);
    const int checked = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &in, 1, &out, 1);
    if (undefined ? checked != 0 || GetLastError() != ERROR_NO_UNICODE_TRANSLATION
                  : checked != 1 || out != c) {
      differ("byte " + std::to_string(byte) + " with MB_ERR_INVALID_CHARS");
    }
    char16_t parts[8] = {};
    const int count = MultiByteToWideChar(page, MB_COMPOSITE, &in, 1, parts, 8);
    if (count < 1 ||
        std::u16string(parts, static_cast<std::size_t>(count)) != expected.decomposed[byte]) {
      differ("byte " + std::to_string(byte) + " with MB_COMPOSITE");
    }
  }
  for (unsigned u = 0; u < 0x10000; ++u) {
    const char16_t unit = static_cast<char16_t>(u);
    const int exact = expected.exact[u];
    const int text = exact >= 0 ? exact : expected.fit[u];
    char out = 0;
    BOOL used = 2;
    if (WideCharToMultiByte(page, 0, &unit, 1, &out, 1, nullptr, &used) != 1 ||
        static_cast<unsigned char>(out) != (text >= 0 ? text : '?') || used != (text < 0)) {
      differ("U+" + std::to_string(u) + " in text gives " +
             std::to_string(static_cast<unsigned char>(out)) + " used " + std::to_string(used));
    }
    used = 2;
    if (WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &unit, 1, &out, 1, nullptr, &used) != 1 ||
        static_cast<unsigned char>(out) != (exact >= 0 ? exact : '?') || used != (exact < 0)) {
      differ("U+" + std::to_string(u) + " with no best fit gives " +
             std::to_string(static_cast<unsigned char>(out)) + " used " + std::to_string(used));
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// One call and its answer: WideCharToMultiByte when wide is given, else
// MultiByteToWideChar of bytes. out is the buffer's size, or one of these.
constexpr int kCountOnly = -1;      // no buffer, size 0
constexpr int kNegativeBuffer = -5; // a buffer with a negative size

struct EdgeCase {
  const char *what;
  UINT page;
  DWORD flags;
  std::u16string wide;
  std::string bytes;
  int length;
  int out;
  int result;
  DWORD error; // 0: the call succeeds
  std::string narrowed;
  std::u16string widened;
  int used = -1; // -1: not asked for
  const char *defaultChar = nullptr;
};

const EdgeCase kEdgeCases[] = {
    // "Used default" tells of what was written, also when the buffer was short.
    {"short buffer, a default among what fits", 1252, 0, u"a\u4E2Dbc", "", -1, 2, 0, 122, "a?", u"",
     1},
    {"short buffer, no default in what fits", 1252, 0, u"a\u4E2Dbc", "", -1, 1, 0, 122, "a", u"",
     0},
    {"count only", 1252, 0, u"a\u4E2D", "", 2, kCountOnly, 2, 0, "", u"", 1},
    {"count only, held exactly", 1252, WC_NO_BEST_FIT_CHARS, u"a\u00E9", "", 2, kCountOnly, 2, 0,
     "", u"", 0},
    {"lpDefaultChar", 1252, 0, u"a\u4E2D", "", 2, 8, 2, 0, "a#", u"", 1, "#"},
    // A negative length other than -1 is -1.
    {"length -2", 1252, 0, u"a\u4E2Dbc", "", -2, 8, 5, 0, std::string("a?bc\0", 5), u"", 1},
    {"length -100", 1252, 0, u"abc", "", -100, 8, 4, 0, std::string("abc\0", 4), u""},
    {"length 0", 1252, 0, u"abc", "", 0, 8, 0, 87, "", u""},
    {"negative buffer", 1252, 0, u"abc", "", 3, kNegativeBuffer, 0, 87, "", u""},
    {"unknown flag", 1252, 0x1000, u"abc", "", 3, 8, 0, 1004, "", u""},
    {"MB_PRECOMPOSED is no flag of this call", 1252, MB_PRECOMPOSED, u"abc", "", 3, 8, 0, 1004, "",
     u""},
    {"unknown flag, length 0: the length first", 1252, 0x1000, u"abc", "", 0, 8, 0, 87, "", u""},
    {"separating flags without WC_COMPOSITECHECK", 1252,
     WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR, u"a\u4E2D", "", 2, 8, 2, 0, "a?", u"", 1},
    {"CP_THREAD_ACP is the ANSI page", CP_THREAD_ACP, 0, u"abc", "", 3, 8, 3, 0, "abc", u""},
    // Names never take a best fit: a byte the page leaves undefined is no
    // character's byte.
    {"1253 has no byte for U+00D2", 1253, WC_NO_BEST_FIT_CHARS, u"\u00D2", "", 1, 8, 1, 0, "?", u"",
     1},
    {"874 has no byte for U+00DB", 874, WC_NO_BEST_FIT_CHARS, u"\u00DB", "", 1, 8, 1, 0, "?", u"",
     1},
    {"a private-use character is its undefined byte", 1253, WC_NO_BEST_FIT_CHARS, u"\uF8F9", "", 1,
     8, 1, 0, "\xAA", u"", 0},
    // WC_COMPOSITECHECK.
    {"composed into a byte of the page", 1252, WC_COMPOSITECHECK, u"e\u0301x", "", 3, 8, 2, 0,
     "\xE9x", u"", 0},
    {"composed, count only", 1252, WC_COMPOSITECHECK, u"e\u0301x", "", 3, kCountOnly, 2, 0, "",
     u""},
    {"composed into the best fit of the composite", 1252, WC_COMPOSITECHECK, u"A\u0304", "", 2, 8,
     1, 0, "A", u"", 0},
    {"composite the page lacks: each on its own", 1255, WC_COMPOSITECHECK, u"a\u0328b", "", 3, 8, 3,
     0, "a?b", u"", 1},
    {"composite the page lacks, WC_SEPCHARS", 1255, WC_COMPOSITECHECK | WC_SEPCHARS, u"a\u0328b",
     "", 3, 8, 3, 0, "a?b", u"", 1},
    {"composite the page lacks, WC_DEFAULTCHAR", 1255, WC_COMPOSITECHECK | WC_DEFAULTCHAR,
     u"a\u0328b", "", 3, 8, 2, 0, "?b", u"", 1},
    {"composite the page lacks, WC_DISCARDNS", 1255, WC_COMPOSITECHECK | WC_DISCARDNS, u"a\u0328b",
     "", 3, 8, 2, 0, "ab", u"", 0},
    {"WC_DEFAULTCHAR before WC_DISCARDNS", 1255, WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_DISCARDNS,
     u"a\u0328b", "", 3, 8, 2, 0, "?b", u"", 1},
    {"no composite at all: each on its own", 1252, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"e\u20DD",
     "", 2, 8, 2, 0, "e?", u"", 1},
    {"a mark first stays a mark", 1252, WC_COMPOSITECHECK, u"\u0301e", "", 2, 8, 2, 0,
     "\xB4"
     "e",
     u"", 0},
    {"one mark composes, the next goes alone", 1252, WC_COMPOSITECHECK, u"o\u0308\u0304", "", 3, 8,
     2, 0, "\xF6\xAF", u"", 0},
    {"composite check without best fit", 1252, WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS, u"x\u0308",
     "", 2, 8, 2, 0, "x?", u"", 1},
    {"composite check, short buffer", 1252, WC_COMPOSITECHECK, u"e\u0301x", "", 3, 1, 0, 122,
     "\xE9", u"", 0},
    // MultiByteToWideChar.
    {"short buffer holds what fitted", 1252, 0, u"", "abc", -1, 2, 0, 122, "", u"ab"},
    {"count only", 1252, 0, u"", "abc", -1, kCountOnly, 4, 0, "", u""},
    {"length -2", 1252, 0, u"", "abc", -2, 8, 4, 0, "", std::u16string(u"abc\0", 4)},
    {"length 0", 1252, 0, u"", "abc", 0, 8, 0, 87, "", u""},
    {"negative buffer", 1252, 0, u"", "abc", 3, kNegativeBuffer, 0, 87, "", u""},
    {"unknown flag", 1252, 0x10, u"", "abc", 3, 8, 0, 1004, "", u""},
    {"a WC_ flag is none of this call", 1252, WC_NO_BEST_FIT_CHARS, u"", "abc", 3, 8, 0, 1004, "",
     u""},
    {"CP_THREAD_ACP is the ANSI page", CP_THREAD_ACP, 0, u"", "abc", 3, 8, 3, 0, "", u"abc"},
    {"an undefined byte is a private-use character", 1253, 0, u"", "a\xAA", 2, 8, 2, 0, "",
     u"a\uF8F9"},
    {"1255's 0xCA", 1255, 0, u"", "\xCA", 1, 8, 1, 0, "", u"\u05BA"},
    {"MB_ERR_INVALID_CHARS refuses an undefined byte", 1253, MB_ERR_INVALID_CHARS, u"",
     "a\xAA"
     "b",
     3, 8, 0, 1113, "", u""},
    {"MB_ERR_INVALID_CHARS, count only", 1253, MB_ERR_INVALID_CHARS, u"",
     "a\xAA"
     "b",
     3, kCountOnly, 0, 1113, "", u""},
    {"MB_ERR_INVALID_CHARS, short buffer", 1253, MB_ERR_INVALID_CHARS, u"", "abc\xAA", 4, 2, 0,
     1113, "", u""},
    {"MB_ERR_INVALID_CHARS keeps defined controls", 1252, MB_ERR_INVALID_CHARS, u"", "\x81\x8D", 2,
     8, 2, 0, "", u"\u0081\u008D"},
    {"MB_COMPOSITE", 1252, MB_COMPOSITE, u"", "\xE9\xC5\xFF", 3, 8, 6, 0, "",
     u"e\u0301A\u030Ay\u0308"},
    {"MB_COMPOSITE, count only", 1252, MB_COMPOSITE, u"", "\xE9\xC5\xFF", 3, kCountOnly, 6, 0, "",
     u""},
    {"MB_COMPOSITE, short buffer", 1252, MB_COMPOSITE, u"", "\xE9\xC5", 2, 2, 0, 122, "",
     u"e\u0301"},
    {"MB_COMPOSITE, short buffer: no part of a letter", 1252, MB_COMPOSITE, u"", "\xE9\xC5", 2, 3,
     0, 122, "", u"e\u0301"},
    {"MB_COMPOSITE, short buffer: nothing", 1252, MB_COMPOSITE, u"", "\xE9\xC5", 2, 1, 0, 122, "",
     u""},
    {"MB_COMPOSITE, two marks", 1253, MB_COMPOSITE, u"", "\xC0", 1, 8, 3, 0, "",
     u"\u03B9\u0308\u0301"},
    {"MB_PRECOMPOSED with MB_COMPOSITE", 1252, MB_PRECOMPOSED | MB_COMPOSITE, u"", "\xE9", 1, 8, 2,
     0, "", u"e\u0301"},
    {"MB_USEGLYPHCHARS", 1252, MB_USEGLYPHCHARS, u"", "\x01\x7F", 2, 8, 2, 0, "", u"\u0001\u007F"},
};

// The calls' edges, each as the platform answers it: on Linux the layer's
// answers, on the Windows build the platform's.
TEST(CodePage, EdgesOfTheCallsAsThePlatformAnswers) {
  for (const EdgeCase &test : kEdgeCases) {
    SCOPED_TRACE(test.what);
    SetLastError(4242);
    int result = 0;
    if (!test.wide.empty()) {
      char out[16];
      std::fill(std::begin(out), std::end(out), '#');
      BOOL used = 2;
      result = WideCharToMultiByte(test.page, test.flags, test.wide.c_str(), test.length,
                                   test.out == kCountOnly ? nullptr : out,
                                   test.out == kCountOnly ? 0 : test.out, test.defaultChar,
                                   test.used >= 0 ? &used : nullptr);
      if (test.error == 0 || test.error == ERROR_INSUFFICIENT_BUFFER) {
        EXPECT_EQ(std::string(out, test.narrowed.size()), test.narrowed);
        if (test.narrowed.size() < sizeof out) {
          EXPECT_EQ(out[test.narrowed.size()], '#') << "written beyond the answer";
        }
      }
      if (test.used >= 0) {
        EXPECT_EQ(used, test.used) << "used default";
      }
    } else {
      char16_t out[16];
      std::fill(std::begin(out), std::end(out), u'#');
      result = MultiByteToWideChar(test.page, test.flags, test.bytes.c_str(), test.length,
                                   test.out == kCountOnly ? nullptr : out,
                                   test.out == kCountOnly ? 0 : test.out);
      EXPECT_EQ(std::u16string(out, test.widened.size()), test.widened);
      EXPECT_EQ(out[test.widened.size()], u'#') << "written beyond the answer";
    }
    EXPECT_EQ(result, test.result);
    EXPECT_EQ(GetLastError(), test.error == 0 ? 4242u : test.error);
  }
}

TEST(CodePage, AnOutputBufferThatIsTooSmallHoldsWhatFitted) {
  const char16_t text[] = u"Gr\u00FC\u00DF\u0100 und mehr";
  // The filler shows which bytes the call did not touch.
  char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  SetLastError(0);
  // Five bytes fit, up to the A that stands for U+0100. The call still returns 0, so the return
  // value does not tell how much was written.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The literal is split because a hex escape takes every hex digit that follows: DF and A
  // together would be read as one number.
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
      for (char16_t &c : text) {
        c = alphabet[random() % 8 == 0 ? random() % alphabet.size()
                                       : alphabet.size() - 5 - 1 - random() % 64];
      }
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
  for (char16_t &c : text) {
    c = random() % 2 == 0 ? u'e' : alphabet[random() % alphabet.size()];
  }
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
  const char *lcAll;
  const char *lcCtype;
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
  for (int i = 0; i < 3; ++i) {
    if (const char *value = std::getenv(names[i])) {
      saved[i] = value;
    }
  }
  for (const LocaleCase &test : cases) {
    const char *values[] = {test.lcAll, test.lcCtype, test.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        ::setenv(names[i], values[i], 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    kernel32_test::HelperProcess helper;
    EXPECT_EQ(helper.Call("acp"), "ok " + std::to_string(test.page))
        << "LC_ALL=" << (test.lcAll ? test.lcAll : "(unset)")
        << " LC_CTYPE=" << (test.lcCtype ? test.lcCtype : "(unset)")
        << " LANG=" << (test.lang ? test.lang : "(unset)");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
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
        for (std::size_t i = 0; i < length; ++i) {
          text[i] = static_cast<char16_t>(u' ' + i % 90);
        }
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
  // Eight characters and the NUL make 9. The bytes expected below, such as 80 for the euro sign,
  // are those of page 1252, so the test process needs a locale whose page agrees with it here.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 9)
      << "-1 counts the terminating NUL";
  char out[10];
  BOOL used = 0;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used), 9);
  EXPECT_EQ(std::string(out), "Gr\xFC\xDF \x80 ?");
  EXPECT_TRUE(used);
  // An explicit length of 8 writes no NUL, so the string below is built with its length. The
  // caller's default character takes the place of the question mark.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 8, out, 8, "#", &used), 8);
  EXPECT_EQ(std::string(out, 8), "Gr\xFC\xDF \x80 #");

  // Clears any earlier error, so that the code read below comes from this call.
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, 5, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // The length of 4 is passed explicitly, because -1 would stop at the NUL in the middle.
  const char bytes[] = "a\0b\x80";
  char16_t wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, 4, wide, 4), 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"a\0b\u20AC", 4)) << "NUL stays inside";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  SetLastError(0);
  // Three letters and the NUL need 4 units, so a buffer of 3 is one short.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The layer has the single-byte pages only; the platform has many more.
TEST(CodePage, OtherCodePagesAreRefused) {
  const char16_t text[] = u"Gr\u00FC\u00DF \u20AC \u4E2D";
  char out[10];
  SetLastError(0);
  // 65001 is UTF-8. The refusal returns 0 like a short buffer does, so only the error code tells
  // them apart.
  EXPECT_EQ(WideCharToMultiByte(65001, 0, text, -1, out, 10, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
