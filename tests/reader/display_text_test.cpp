// SPDX-License-Identifier: MIT
// The text box's text of a read, against a reference that looks at one
// character at a time: the fast path takes 32-character blocks without NUL or
// CR as they are, so the cases sit at and across the blocks' edges.
#include "reader/display_text.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Puts the text in quotes, drops a CR only when LF follows it, and turns NUL into a blank.
// "a\r\nb\0" becomes a, LF, b and a blank between the quotes; a lone CR stays.
std::u16string Reference(const std::u16string &read) {
  std::u16string shown = u"\"";
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i] == u'\r' && i + 1 < read.size() && read[i + 1] == u'\n') {
      continue;
    }
    shown.push_back(read[i] == u'\0' ? u' ' : read[i]);
  }
  shown.push_back(u'"');
  return shown;
}

std::string Visible(const std::u16string &text) {
  std::string out;
  for (const char16_t c : text) {
    out += c == u'\r'   ? std::string("\\r")
           : c == u'\n' ? "\\n"
           : c == 0     ? "\\0"
                        : std::string(1, static_cast<char>(c));
  }
  return out;
}

// MakeDisplayText changes its argument in place, so it works on a copy and the original stays for
// the reference and the failure text.
testing::AssertionResult ShownAsReference(const std::u16string &read) {
  std::u16string shown = read;
  reader::MakeDisplayText(shown);
  if (shown == Reference(read)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "read \"" << Visible(read) << "\" shows \"" << Visible(shown) << "\", not \""
         << Visible(Reference(read)) << "\"";
}

std::u16string Letters(std::size_t length) {
  std::u16string text;
  for (std::size_t i = 0; i < length; ++i) {
    // The letters run in order, so a character that is lost, doubled or moved at a block's edge
    // changes the result.
    text.push_back(static_cast<char16_t>(u'a' + i % 26));
  }
  return text;
}

TEST(DisplayText, EachSpecialCharacterAtTheBlocksEdgesShowsAsOneAtATime) {
  // The s suffix keeps the NUL; without it the literal would convert to an empty string.
  const std::vector<std::u16string> specials = {u"\r\n", u"\r", u"\0"s, u"\n"};
  for (const std::size_t length : {31u, 32u, 33u, 64u, 65u}) {
    for (const std::u16string &special : specials) {
      for (const std::size_t at :
           {std::size_t{0}, std::size_t{30}, std::size_t{31}, std::size_t{32}, length - 1}) {
        // A special that does not fit is skipped: replace would throw for a start past the end,
        // and CR LF at the last place would make the text longer than the length under test.
        if (at + special.size() > length) {
          continue;
        }
        std::u16string read = Letters(length);
        read.replace(at, special.size(), special);
        EXPECT_TRUE(ShownAsReference(read)) << "length " << length << ", at " << at;
      }
    }
  }
}

TEST(DisplayText, LineBreaksAcrossAndAlongBlocksShowAsOneAtATime) {
  std::u16string across = Letters(64);
  // The CR is the last character of the first block and its LF the first of the second, so the
  // pair shows only to code that looks beyond the block.
  across[31] = u'\r';
  across[32] = u'\n';
  std::u16string onlyBreaks;
  for (int i = 0; i < 40; ++i) {
    onlyBreaks += u"\r\n";
  }
  std::u16string crAtTheEnd = Letters(32);
  // Nothing follows this CR, so it must stay, and looking for an LF must not go past the text.
  crAtTheEnd.back() = u'\r';
  for (const std::u16string &read :
       {across, onlyBreaks, crAtTheEnd, std::u16string(u"\r\r\n\n"), std::u16string()}) {
    EXPECT_TRUE(ShownAsReference(read));
  }
}

TEST(DisplayText, RandomTextsOfTheFourKindsOfCharacterShowAsOneAtATime) {
  // A fixed seed, and plain remainders instead of a library distribution, give the same 500 texts
  // on each run, so a reported case number can be repeated.
  std::mt19937 random(20270102);
  const std::u16string alphabet = u"ab\r\n\0"s;
  for (int n = 0; n < 500; ++n) {
    // Lengths run from 0 to 199. A character is NUL or CR with a chance of 1/4 * 2/5, one in ten,
    // which leaves about one stretch of 32 in thirty free of both.
    std::u16string read(random() % 200, u'a');
    for (char16_t &c : read) {
      // Mostly letters, so that some blocks take the fast path.
      c = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : u'x';
    }
    ASSERT_TRUE(ShownAsReference(read)) << "case " << n;
  }
}

} // namespace
