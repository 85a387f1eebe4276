// Conversions between the program's text and the system's single-byte code
// page, for the system-call module alone.
#pragma once

#include <string>

namespace engine::detail {

// The text in the single-byte code page, one byte per character; a character
// the page lacks becomes "?".
std::string ToSingleByte(const std::u16string &text);

// Bytes of the single-byte code page as text, one character per byte.
std::u16string FromSingleByte(const char *bytes, std::size_t length);

} // namespace engine::detail
