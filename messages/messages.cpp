// SPDX-License-Identifier: MIT
// Building and taking apart the notification messages.
#include "messages/messages.h"

#include <limits>

namespace messages {
namespace {

// std::to_string yields only ASCII digits and a leading minus, so widening each char to char16_t
// keeps the text exact.
std::u16string Decimal(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c;
}

} // namespace

// The view refers to the literals in kControlVerbs, so it stays valid after the call. A value that
// is not in the table gives an empty view.
std::u16string_view VerbText(ControlVerb verb) {
  for (const auto &entry : kControlVerbs) {
    if (entry.verb == verb) {
      return entry.text;
    }
  }
  return {};
}

std::u16string ControlMessage(std::u16string_view verbText) {
  // The braces build the two characters one by one; a plain literal would be read as ending at its
  // leading NUL.
  std::u16string message{kNul, kDel};
  message.append(verbText);
  return message;
}

std::u16string ControlMessage(ControlVerb verb) {
  return ControlMessage(VerbText(verb));
}

// The name must hold no NUL itself, because SplitInfoMessage ends the name at the first one and
// every later field would shift.
std::u16string InfoMessage(std::u16string_view mappingName, std::int32_t fileSize,
                           std::int32_t viewPosition, std::int32_t viewSize,
                           std::int32_t writtenLength, std::int32_t offset) {
  std::u16string message(mappingName);
  for (const std::int32_t number : {fileSize, viewPosition, viewSize, writtenLength, offset}) {
    message.push_back(kNul);
    message += Decimal(number);
  }
  return message;
}

std::u16string InfoMessage(const InfoMessageFields &fields) {
  return InfoMessage(fields.mappingName, fields.fileSize, fields.viewPosition, fields.viewSize,
                     fields.writtenLength, fields.offset);
}

bool IsControlMessage(std::u16string_view message) {
  return message.size() >= 2 && message[0] == kNul && message[1] == kDel;
}

std::u16string_view ControlMessageText(std::u16string_view message) {
  return IsControlMessage(message) ? message.substr(2) : std::u16string_view{};
}

std::optional<ControlVerb> MatchControlVerb(std::u16string_view message) {
  if (!IsControlMessage(message)) {
    return std::nullopt;
  }
  const std::u16string_view text = ControlMessageText(message);
  for (const auto &entry : kControlVerbs) {
    // substr clamps to the text's end, so a verb cut short, such as "EN", gives two characters
    // against three and fails the size check below. "openXY" is cut to "open" and matches OPEN.
    const std::u16string_view compared = text.substr(0, entry.compared);
    if (compared.size() != entry.text.size()) {
      continue;
    }
    bool equal = true;
    for (std::size_t i = 0; i < compared.size() && equal; ++i) {
      equal = AsciiUpper(compared[i]) == entry.text[i];
    }
    if (equal) {
      return entry.verb;
    }
  }
  return std::nullopt;
}

std::u16string_view TrimSpaces(std::u16string_view text) {
  const auto first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(u' ');
  // For two spaces, "ab" and one space, first is 2 and last is 3, so the length is 2.
  return text.substr(first, last - first + 1);
}

InfoMessageParts SplitInfoMessage(std::u16string_view message) {
  InfoMessageParts parts;
  std::u16string_view rest = message;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto nul = rest.find(kNul);
    if (nul == std::u16string_view::npos) {
      // The rest is unchanged, so the remaining rounds find no NUL either. "A", NUL, "7" sets
      // field 0 to "A" and field 5 to "7", and leaves fields 1 to 4 unset.
      continue;
    }
    std::u16string_view field = rest.substr(0, nul);
    if (i == 0) {
      field = TrimSpaces(field);
    }
    parts.fields[i] = std::u16string(field);
    rest = rest.substr(nul + 1);
  }
  parts.fields[5] = std::u16string(rest);
  return parts;
}

std::optional<std::int32_t> ParseInfoNumber(std::u16string_view field) {
  const std::u16string_view trimmed = TrimSpaces(field);
  std::string ascii;
  ascii.reserve(trimmed.size());
  for (const char16_t c : trimmed) {
    // Checked before the narrowing cast, which could otherwise turn U+0131 into the digit '1'
    // (0x31).
    if (c > 0x7F) {
      return std::nullopt;
    }
    ascii.push_back(static_cast<char>(c));
  }
  std::size_t start = 0;
  bool negative = false;
  if (!ascii.empty() && (ascii[0] == '+' || ascii[0] == '-')) {
    negative = ascii[0] == '-';
    start = 1;
  }
  // Covers both an empty field and a lone sign.
  if (start == ascii.size()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (std::size_t i = start; i < ascii.size(); ++i) {
    if (ascii[i] < '0' || ascii[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (ascii[i] - '0');
    // Allows 2147483648, the magnitude of the smallest 32-bit value, since the sign is applied
    // later. Stopping here also keeps long digit strings from overflowing the 64-bit value.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
      return std::nullopt;
    }
  }
  if (negative) {
    value = -value;
  }
  // Without a minus sign, 2147483648 passes the loop and is refused only here.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

} // namespace messages
