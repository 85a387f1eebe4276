// SPDX-License-Identifier: MIT
// The error numbers of the writer's mapped-file engine.
//
// Every number is 0x80040000 + a decimal code, kept in a signed 32-bit value,
// so it reads as a negative decimal. docs/errors.md lists each with its text.
#pragma once

#include <cstdint>

namespace engine {

// The error number for a decimal code.
constexpr std::int32_t MMErrorNumber(std::int32_t code) {
  return static_cast<std::int32_t>(0x80040000u + static_cast<std::uint32_t>(code));
}

inline constexpr std::int32_t kErrorClosingMapping = MMErrorNumber(1001);
inline constexpr std::int32_t kErrorClosingFile = MMErrorNumber(1002);
inline constexpr std::int32_t kErrorUnmappingView = MMErrorNumber(1003);
inline constexpr std::int32_t kErrorEmptyText = MMErrorNumber(1101);
inline constexpr std::int32_t kErrorWritingView = MMErrorNumber(1102);
inline constexpr std::int32_t kErrorReadingView = MMErrorNumber(1103);
inline constexpr std::int32_t kErrorNotOpen = MMErrorNumber(1104);
inline constexpr std::int32_t kErrorNegativeOffset = MMErrorNumber(1105);
inline constexpr std::int32_t kErrorOutsideView = MMErrorNumber(1106);
inline constexpr std::int32_t kErrorBytesToMapTooLarge = MMErrorNumber(1201);
inline constexpr std::int32_t kErrorBlankMappingName = MMErrorNumber(1202);
inline constexpr std::int32_t kErrorBlankPermanentName = MMErrorNumber(1203);
inline constexpr std::int32_t kErrorBadFileType = MMErrorNumber(1204);
inline constexpr std::int32_t kErrorNoTemporaryName = MMErrorNumber(1205);
inline constexpr std::int32_t kErrorCreatingFile = MMErrorNumber(1206);
inline constexpr std::int32_t kErrorCreatingMapping = MMErrorNumber(1207);
inline constexpr std::int32_t kErrorMappingView = MMErrorNumber(1208);
inline constexpr std::int32_t kErrorOffsetTooLarge = MMErrorNumber(1209);
inline constexpr std::int32_t kErrorStartRegionTooLarge = MMErrorNumber(1210);
inline constexpr std::int32_t kErrorRegionBeyondFile = MMErrorNumber(1211);
// A name that the single-byte code page cannot hold exactly is refused before
// any system call: the mapping name, the permanent file name.
inline constexpr std::int32_t kErrorMappingNameNotInCodePage = MMErrorNumber(1213);
inline constexpr std::int32_t kErrorFileNameNotInCodePage = MMErrorNumber(1214);
// A mapping name that, with the spaces around it, would make an information
// message longer than the relay takes.
inline constexpr std::int32_t kErrorMappingNameTooLong = MMErrorNumber(1215);

} // namespace engine
