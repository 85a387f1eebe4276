// SPDX-License-Identifier: MIT
// Fuzzes the reader's taking apart of notification messages: any text the
// relay hands over must split into at most six fields without reading past
// its end, numbers must be read exactly as decimal text says, and a message
// the writer builds must come back field for field.
#include "messages/messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool condition) {
  if (!condition)
    std::abort();
}

std::u16string UnitsOf(const std::uint8_t *data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return text;
}

// What a decimal field means when read as plain text: digits with an optional
// sign and spaces around; the magnitude compared as text, so no arithmetic of
// the code under test is repeated here.
void CheckNumber(std::u16string_view field) {
  const std::optional<std::int32_t> parsed = messages::ParseInfoNumber(field);
  std::u16string_view core = messages::TrimSpaces(field);
  bool negative = false;
  if (!core.empty() && (core[0] == u'+' || core[0] == u'-')) {
    negative = core[0] == u'-';
    core.remove_prefix(1);
  }
  bool digits = !core.empty();
  for (char16_t c : core)
    digits = digits && c >= u'0' && c <= u'9';
  if (!digits) {
    Require(!parsed.has_value());
    return;
  }
  while (core.size() > 1 && core[0] == u'0')
    core.remove_prefix(1);
  std::string magnitude(core.begin(), core.end());
  const std::string limit = negative ? "2147483648" : "2147483647";
  const bool fits =
      magnitude.size() < limit.size() || (magnitude.size() == limit.size() && magnitude <= limit);
  Require(parsed.has_value() == fits);
  if (parsed) {
    std::string expected = (negative && magnitude != "0" ? "-" : "") + magnitude;
    Require(std::to_string(*parsed) == expected);
  }
}

void CheckSplit(std::u16string_view message) {
  const messages::InfoMessageParts parts = messages::SplitInfoMessage(message);
  Require(parts.fields[5].has_value());
  std::size_t consumed = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    if (parts.fields[i]) {
      Require(parts.fields[i]->find(messages::kNul) == std::u16string::npos);
      Require(parts.fields[i]->size() <= message.size());
      ++consumed;
    }
    if (i > 0 && parts.fields[i])
      CheckNumber(*parts.fields[i]);
  }
  CheckNumber(*parts.fields[5]);
  // Every set field used up one NUL; the last field is what is left after them.
  std::size_t nuls = 0;
  std::size_t position = 0;
  while (nuls < consumed) {
    position = message.find(messages::kNul, position);
    Require(position != std::u16string_view::npos);
    ++position;
    ++nuls;
  }
  Require(*parts.fields[5] == message.substr(position));

  const bool control = messages::IsControlMessage(message);
  Require(control ==
          (message.size() >= 2 && message[0] == messages::kNul && message[1] == messages::kDel));
  const std::u16string_view verbText = messages::ControlMessageText(message);
  Require(verbText.size() <= message.size());
  if (const auto verb = messages::MatchControlVerb(message)) {
    Require(control);
    Require(verbText.size() >= messages::VerbText(*verb).size());
  }
}

void CheckRoundTrip(const std::uint8_t *data, std::size_t size) {
  if (size < 20)
    return;
  std::int32_t numbers[5];
  std::memcpy(numbers, data, sizeof numbers);
  std::u16string name = UnitsOf(data + 20, size - 20);
  for (char16_t &c : name)
    if (c == messages::kNul)
      c = u'_';
  const std::u16string message =
      messages::InfoMessage(name, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]);
  const messages::InfoMessageParts parts = messages::SplitInfoMessage(message);
  Require(parts.fields[0] && *parts.fields[0] == messages::TrimSpaces(name));
  for (std::size_t i = 1; i < 6; ++i) {
    Require(parts.fields[i].has_value());
    Require(messages::ParseInfoNumber(*parts.fields[i]) == numbers[i - 1]);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::u16string message = UnitsOf(data, size);
  CheckSplit(message);
  CheckRoundTrip(data, size);
  return 0;
}
