// SPDX-License-Identifier: MIT
// MapInfo: the reader's record of the last information message, in the units
// of the reader's window (kilobytes and 64 KiB regions, bytes for the rest).
#pragma once

#include "messages/messages.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace reader {

/// The values of the last information message.
struct MapInfo {
  /// Name of the writer's mapping, without spaces at either end.
  std::u16string NameMMFile;
  /// Size of the mapping and its backing file, in kilobytes.
  std::int32_t FileSize = 0;
  /// Start of the view, in units of 64 KiB.
  std::int32_t StartRegion = 0;
  /// Size of the view, in kilobytes.
  std::int32_t BytesToMap = 0;
  /// Number of bytes the writer wrote.
  std::int32_t BytesToRead = 0;
  /// Offset of the text inside the view, in bytes.
  std::int32_t OffsetMappedBytes = 0;
};

/// Takes an information message apart into the record. Each field that the
/// message supplies replaces the record's; a field that it lacks, or that is
/// not a 32-bit decimal number, keeps the earlier message's value.
void TakeInfoMessage(std::u16string_view message, MapInfo &info);
/// The same, for a message already taken apart.
void TakeInfoMessage(const messages::InfoMessageParts &parts, MapInfo &info);

} // namespace reader
