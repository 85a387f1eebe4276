// SPDX-License-Identifier: MIT
// Conversions between the program's text and the system's single-byte code
// page, for the system-call module alone.
#pragma once

#include <cstddef>
#include <string>

namespace engine::detail {

// True when every character of the name has a byte of its own in the
// single-byte code page, so that the name reaches the system unchanged.
bool HoldsExactly(const std::u16string &name);

// A name in the single-byte code page, one byte per character, never through
// a best fit: a character the page lacks becomes "?" (callers refuse such a
// name first, with HoldsExactly).
std::string NameToSingleByte(const std::u16string &name);

// Bytes of the single-byte code page as text, one character per byte.
std::u16string FromSingleByte(const char *bytes, std::size_t length);

// Writes the text in the single-byte code page straight to memory that may
// fault (a mapped view), one byte per character, as the platform writes text:
// a character the page lacks becomes its best fit or "?". notAsTyped counts
// the characters that were not written as typed (a surrogate pair counts as
// one). False, with the last-error value set, if the memory faulted; the bytes
// before the fault are written.
bool ToSingleByteInMemory(const std::u16string &text, char *destination, std::size_t &notAsTyped);

// Replaces every character of text with the character of the byte at the same
// place in memory that may fault. False, with the last-error value set, if
// the memory faulted; text then holds part of the bytes.
bool FromSingleByteInMemory(const char *source, std::u16string &text);

} // namespace engine::detail
