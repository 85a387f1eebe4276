// SPDX-License-Identifier: MIT
// Building, telling apart and splitting notification messages.
#include "messages/messages.h"

#include <gtest/gtest.h>

using namespace messages;

namespace {

// Puts the prefix together by hand, so that ControlMessage is checked against something other than
// itself.
std::u16string Control(std::u16string_view verb) {
  std::u16string message{u'\0', u'\x7F'};
  message += verb;
  return message;
}

TEST(ControlMessages, AreNulDelAndTheVerb) {
  struct Case {
    ControlVerb verb;
    std::u16string_view text;
    // The whole message's length, the two prefix characters included: START gives 2 + 5 = 7.
    std::size_t length;
  };
  for (const Case c : {Case{ControlVerb::Start, u"START", 7}, Case{ControlVerb::Open, u"OPEN", 6},
                       Case{ControlVerb::Close, u"CLOSE", 7}, Case{ControlVerb::End, u"END", 5}}) {
    const std::u16string message = ControlMessage(c.verb);
    EXPECT_EQ(message.size(), c.length);
    EXPECT_EQ(message, Control(c.text));
    EXPECT_TRUE(IsControlMessage(message));
    EXPECT_EQ(MatchControlVerb(message), c.verb);
  }
}

TEST(ControlMessages, VerbsMatchByPrefixWithoutRegardToCase) {
  struct Case {
    std::u16string message;
    std::optional<ControlVerb> verb;
    std::u16string_view text;
  };
  // A verb matches when the text begins with it, so "StArTuP" is Start and "OPENED" is Open. Text
  // that stops short of the verb, such as "STAR" or "EN", or that starts with a blank, matches
  // none. The explicit length 7 keeps the characters from the NUL on, which a plain literal would
  // lose.
  const Case cases[] = {
      {Control(u"start"), ControlVerb::Start, u"start"},
      {Control(u"StArTuP"), ControlVerb::Start, u"StArTuP"},
      {Control(u"OPENED"), ControlVerb::Open, u"OPENED"},
      {Control(u"ENDING"), ControlVerb::End, u"ENDING"},
      {Control(u"close"), ControlVerb::Close, u"close"},
      {Control(std::u16string_view(u"CLOSE\0X", 7)), ControlVerb::Close,
       std::u16string_view(u"CLOSE\0X", 7)},
      {Control(u"PING"), std::nullopt, u"PING"},
      {Control(u"STOP"), std::nullopt, u"STOP"},
      {Control(u"STAR"), std::nullopt, u"STAR"},
      {Control(u"EN"), std::nullopt, u"EN"},
      {Control(u" END"), std::nullopt, u" END"},
      {Control(u""), std::nullopt, u""},
  };
  for (const Case &c : cases) {
    // The prefix alone makes a control message; an unknown or empty verb still passes here and
    // only the match comes back empty.
    ASSERT_TRUE(IsControlMessage(c.message));
    EXPECT_EQ(MatchControlVerb(c.message), c.verb);
    EXPECT_EQ(ControlMessageText(c.message), c.text);
  }
}

TEST(ControlMessages, OnlyTheNulDelPrefixMakesOne) {
  // Each text misses the prefix in its own way: nothing at all, NUL alone, the two characters
  // swapped, a verb without prefix, and NUL followed by something other than DEL.
  for (const std::u16string &message :
       {std::u16string(), std::u16string(1, u'\0'), std::u16string{u'\x7F', u'\0'},
        std::u16string(u"START"), std::u16string{u'\0', u'S', u'T'}}) {
    EXPECT_FALSE(IsControlMessage(message));
    EXPECT_EQ(MatchControlVerb(message), std::nullopt);
  }
  EXPECT_TRUE(IsControlMessage(std::u16string{u'\0', u'\x7F'}));
}

TEST(InfoMessages, JoinSixFieldsWithFiveNuls) {
  const std::u16string message =
      InfoMessage(u"Generic_MemMapped_File", 131072, 65536, 65536, 192, 0);
  // 22 characters of name, 6 + 5 + 5 + 3 + 1 digits and 5 separators make 47.
  EXPECT_EQ(message.size(), 47u);
  // The literal is cut after each NUL because a digit right behind \0 would be read as part of the
  // octal escape: "\0131072" would start with character 11. The length is given since the text
  // holds NULs.
  EXPECT_EQ(message, std::u16string(u"Generic_MemMapped_File\0"
                                    u"131072\0"
                                    u"65536\0"
                                    u"65536\0"
                                    u"192\0"
                                    u"0",
                                    47));
  EXPECT_FALSE(IsControlMessage(message));
  // An empty name still gets its separator, so the message starts with NUL. The smallest 32-bit
  // number is written as a subtraction because 2147483648 does not fit an int before the minus is
  // applied.
  EXPECT_EQ(InfoMessage(u"", -1, -2147483647 - 1, 2147483647, 0, -40),
            std::u16string(u"\0-1\0-2147483648\0"
                           u"2147483647\0"
                           u"0\0-40",
                           32));
  EXPECT_EQ(InfoMessage({u"a b", 1, 2, 3, 4, 5}), std::u16string(u"a b\0"
                                                                 u"1\0"
                                                                 u"2\0"
                                                                 u"3\0"
                                                                 u"4\0"
                                                                 u"5",
                                                                 13));
}

TEST(InfoMessages, SplitFromTheLeftAtNuls) {
  using Fields = std::array<std::optional<std::u16string>, 6>;
  const std::nullopt_t none = std::nullopt;
  struct Case {
    std::u16string message;
    Fields fields;
  };
  // Text before each NUL fills the fields from the left, five at most, and whatever remains goes
  // to the last field. So "name", NUL, "5" sets the first and the sixth and leaves the four
  // between absent, while a seventh part stays in the sixth with its NUL. An absent field is
  // nullopt; one that is there but empty is an empty string. Blanks around the name are dropped.
  const Case cases[] = {
      {InfoMessage(u"  Shared name  ", 131072, 65536, 65536, 12, 8),
       {u"Shared name", u"131072", u"65536", u"65536", u"12", u"8"}},
      {u"", {none, none, none, none, none, u""}},
      {u"not a number", {none, none, none, none, none, u"not a number"}},
      {std::u16string(u"name\0"
                      u"5",
                      6),
       {u"name", none, none, none, none, u"5"}},
      {std::u16string(u"a\0b\0c", 5), {u"a", u"b", none, none, none, u"c"}},
      {std::u16string(u"a\0b\0c\0d\0e\0f\0g", 13),
       {u"a", u"b", u"c", u"d", u"e", std::u16string(u"f\0g", 3)}},
      {std::u16string(5, u'\0'), {u"", u"", u"", u"", u"", u""}},
      {Control(u"PING"), {u"", none, none, none, none, u"\x7FPING"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SplitInfoMessage(c.message).fields, c.fields);
  }
}

TEST(InfoMessages, FieldsReadAsSigned32BitNumbers) {
  struct Case {
    std::u16string_view text;
    std::optional<std::int32_t> value;
  };
  // Blanks around the number and a leading plus are accepted. A value one past either 32-bit limit
  // gives no number rather than a wrapped one, and so do trailing letters, a lone sign and a digit
  // from outside ASCII (U+0661).
  for (const Case c :
       {Case{u"131072", 131072}, Case{u"0", 0}, Case{u"-40", -40}, Case{u"2147483647", 2147483647},
        Case{u"-2147483648", -2147483647 - 1}, Case{u"2147483648", std::nullopt},
        Case{u"-2147483649", std::nullopt}, Case{u"99999999999999999999", std::nullopt},
        Case{u" 7 ", 7}, Case{u"+3", 3}, Case{u"12a", std::nullopt}, Case{u"", std::nullopt},
        Case{u"-", std::nullopt}, Case{u"1 2", std::nullopt}, Case{u"\x0661", std::nullopt}}) {
    // Narrowing each character is good enough here, as the string only labels a failure.
    EXPECT_EQ(ParseInfoNumber(c.text), c.value) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(InfoMessages, RoundTripThroughSplitting) {
  const InfoMessageFields sent{u"Generic_MemMapped_File", 131072, 65536, 65536, 192, 4};
  const auto fields = SplitInfoMessage(InfoMessage(sent)).fields;
  EXPECT_EQ(fields[0], sent.mappingName);
  const std::int32_t numbers[] = {sent.fileSize, sent.viewPosition, sent.viewSize,
                                  sent.writtenLength, sent.offset};
  // Field 0 is the name, so number i - 1 belongs to field i.
  for (std::size_t i = 1; i < 6; ++i) {
    ASSERT_TRUE(fields[i].has_value());
    EXPECT_EQ(ParseInfoNumber(*fields[i]), numbers[i - 1]);
  }
}

} // namespace
