// SPDX-License-Identifier: MIT
// The notification messages that pass from the writer through the relay to
// the reader.
//
// Two forms: a ControlMessage is NUL, DEL and a verb ("START", "OPEN", "CLOSE",
// "END"); an InfoMessage is six fields joined by five NULs (mapping name, file
// size, view position, view size, written length, offset; numbers in decimal).
// Messages are counted 16-bit texts: NUL and DEL are ordinary characters in
// them, so they are never handled as NUL-terminated strings. The relay never
// looks inside a message; the writer builds them and the reader takes them
// apart with these helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace messages {

/// The longest message the relay stores, in 16-bit units; it refuses a longer
/// one with E_INVALIDARG, so that a peer cannot make it hold, and pass on to
/// the reader, more than this.
inline constexpr std::size_t kMaxMessageLength = 4096;

/// The longest mapping name, as given with the spaces around it, that the
/// writer's engine takes: an information message carries the name untrimmed,
/// and with five numbers of at most 11 characters (a sign and ten digits) and
/// five NULs it then still fits kMaxMessageLength. The engine refuses a longer
/// name before it creates anything, so no message it builds is refused.
inline constexpr std::size_t kMaxAnnouncedNameLength = kMaxMessageLength - 5 * 11 - 5;

/// The two markup characters.
constexpr char16_t kNul = u'\0';
constexpr char16_t kDel = u'\x7F';

/// The verbs of control messages.
enum class ControlVerb { Start, Open, End, Close };

/// A verb's text and how many characters after the prefix it is compared with.
struct ControlVerbEntry {
  ControlVerb verb;
  std::u16string_view text;
  std::size_t compared;
};

/// The verbs in the order in which a received control message is matched.
inline constexpr std::array<ControlVerbEntry, 4> kControlVerbs{{
    {ControlVerb::Start, u"START", 5},
    {ControlVerb::Open, u"OPEN", 4},
    {ControlVerb::End, u"END", 3},
    {ControlVerb::Close, u"CLOSE", 5},
}};

/// The text of a verb ("START", ...).
std::u16string_view VerbText(ControlVerb verb);

/// NUL, DEL and the verb: "START" gives a message of seven characters.
std::u16string ControlMessage(ControlVerb verb);
/// NUL, DEL and any text (for messages that match no verb, e.g. in tests).
std::u16string ControlMessage(std::u16string_view verbText);

/// The six fields of an InfoMessage as the writer sends them, sizes in bytes.
struct InfoMessageFields {
  std::u16string mappingName;
  std::int32_t fileSize = 0;
  std::int32_t viewPosition = 0;
  std::int32_t viewSize = 0;
  std::int32_t writtenLength = 0;
  std::int32_t offset = 0;
};

/// The name, NUL, then each number in plain decimal joined by NULs.
std::u16string InfoMessage(const InfoMessageFields &fields);
std::u16string InfoMessage(std::u16string_view mappingName, std::int32_t fileSize,
                           std::int32_t viewPosition, std::int32_t viewSize,
                           std::int32_t writtenLength, std::int32_t offset);

/// True when the first two characters are NUL and DEL; any other text, also
/// one shorter than two characters, is an InfoMessage.
bool IsControlMessage(std::u16string_view message);

/// The text after the NUL DEL prefix (empty if there is none).
std::u16string_view ControlMessageText(std::u16string_view message);

/// Matches a control message against the verbs in the order START, OPEN, END,
/// CLOSE: each takes as many characters after the prefix as the verb has,
/// upper-cased (ASCII letters only), and the first that equals the verb wins;
/// later characters do not matter. nullopt for a message that matches none
/// (or is no control message).
std::optional<ControlVerb> MatchControlVerb(std::u16string_view message);

/// An InfoMessage taken apart from the left at NULs, as the reader does.
/// Fields 1 to 5 each run up to the next NUL; when the remaining text has no
/// NUL, that field is not set and the remaining text stays as it is. Field 6
/// is the whole rest and always set. Field 1 loses its leading and trailing
/// spaces.
struct InfoMessageParts {
  std::array<std::optional<std::u16string>, 6> fields;
};

/// Splits an InfoMessage into its six fields (see InfoMessageParts).
InfoMessageParts SplitInfoMessage(std::u16string_view message);

/// Reads a field as a signed 32-bit decimal number: optional spaces around it,
/// an optional sign, at least one digit. nullopt when it is not a number or
/// does not fit. The one whole-number reader of the programs: the writer's
/// number boxes read their text with it too.
std::optional<std::int32_t> ParseInfoNumber(std::u16string_view field);

/// Removes spaces (U+0020 only) at both ends; the one trimmer of the programs.
std::u16string_view TrimSpaces(std::u16string_view text);

} // namespace messages
