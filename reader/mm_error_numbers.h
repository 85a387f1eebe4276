// SPDX-License-Identifier: MIT
// The error numbers of the reader's mapped-file class.
//
// The same convention as the writer's engine (0x80040000 + a decimal code, kept
// signed, so each reads as a negative decimal), with codes of the reader's own:
// a failed MapViewOfFile is 1207 here, where the writer says 1208.
// docs/errors.md lists each with its text.
#pragma once

#include "engine/mm_error_numbers.h"

#include <cstdint>

namespace reader {

inline constexpr std::int32_t kErrorClosingMapping = engine::MMErrorNumber(1001);
inline constexpr std::int32_t kErrorUnmappingView = engine::MMErrorNumber(1003);
inline constexpr std::int32_t kErrorReadingView = engine::MMErrorNumber(1103);
// A read while no view is mapped (before any open, after a close or a failed
// open); nothing is touched.
inline constexpr std::int32_t kErrorNotOpen = engine::MMErrorNumber(1104);
// A read at a negative offset; nothing is touched.
inline constexpr std::int32_t kErrorNegativeOffset = engine::MMErrorNumber(1105);
// A read whose bytes reach beyond the end of the view as it was mapped;
// nothing is touched.
inline constexpr std::int32_t kErrorOutsideView = engine::MMErrorNumber(1106);
inline constexpr std::int32_t kErrorMappingView = engine::MMErrorNumber(1207);
inline constexpr std::int32_t kErrorOpeningMapping = engine::MMErrorNumber(1212);
// An announced name that the single-byte code page cannot hold exactly:
// refused before OpenFileMappingA, which would be handed another name.
inline constexpr std::int32_t kErrorNameNotInCodePage = engine::MMErrorNumber(1213);

} // namespace reader
