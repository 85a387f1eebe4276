// SPDX-License-Identifier: MIT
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

// Writes the text in the single-byte code page straight to memory that may
// fault (a mapped view), one byte per character. False, with the last-error
// value set, if the memory faulted; the bytes before the fault are written.
bool ToSingleByteInMemory(const std::u16string &text, char *destination);

// Replaces every character of text with the character of the byte at the same
// place in memory that may fault. False, with the last-error value set, if
// the memory faulted; text then holds part of the bytes.
bool FromSingleByteInMemory(const char *source, std::u16string &text);

} // namespace engine::detail
