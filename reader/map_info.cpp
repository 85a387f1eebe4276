// SPDX-License-Identifier: MIT
#include "reader/map_info.h"

#include "messages/messages.h"

#include <optional>

namespace reader {
namespace {

// Merges an information message into a record that keeps its earlier values: one overload splits
// the text and hands the parts to the other, which copies the name and passes each number through
// a shared helper that scales it.
constexpr std::int32_t kBytesPerKilobyte = 1024;
constexpr std::int32_t kBytesPerRegion = 65536;

// Divisions drop the fraction toward zero, as C++ integer division does.
void TakeNumber(const std::optional<std::u16string> &field, std::int32_t divisor,
                std::int32_t &into) {
  if (!field) {
    return;
  }
  if (const std::optional<std::int32_t> number = messages::ParseInfoNumber(*field)) {
    // The remainder is lost: 70000 with divisor 65536 stores 1, and 1000 with divisor 1024 stores
    // 0.
    into = *number / divisor;
  }
}

} // namespace

void TakeInfoMessage(std::u16string_view message, MapInfo &info) {
  TakeInfoMessage(messages::SplitInfoMessage(message), info);
}

void TakeInfoMessage(const messages::InfoMessageParts &parts, MapInfo &info) {
  if (parts.fields[0]) {
    info.NameMMFile = *parts.fields[0];
  }
  TakeNumber(parts.fields[1], kBytesPerKilobyte, info.FileSize);
  TakeNumber(parts.fields[2], kBytesPerRegion, info.StartRegion);
  TakeNumber(parts.fields[3], kBytesPerKilobyte, info.BytesToMap);
  // Divisor 1 keeps these two as exact byte counts.
  TakeNumber(parts.fields[4], 1, info.BytesToRead);
  TakeNumber(parts.fields[5], 1, info.OffsetMappedBytes);
}

} // namespace reader
