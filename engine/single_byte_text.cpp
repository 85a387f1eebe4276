// SPDX-License-Identifier: MIT
#include "engine/single_byte_text.h"

#include "platform/kernel32/kernel32.h"

#include <algorithm>
#include <climits>

namespace engine::detail {

namespace {

// The conversions count in int; longer texts go in pieces of this size.
constexpr std::size_t kLargestPiece = INT_MAX;

// Counting what was not written as typed goes through the page and back in
// pieces that stay in a core's cache.
constexpr std::size_t kCountPiece = 16 * 1024;

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c < 0xDC00;
}

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c < 0xE000;
}

// The characters of text that the page does not hold exactly: each one whose
// byte does not widen back to it.
std::size_t CountNotHeld(const std::u16string &text) {
  std::string bytes(kCountPiece, '\0');
  std::u16string back(kCountPiece, u'\0');
  std::size_t count = 0;
  for (std::size_t done = 0; done < text.size();) {
    const int piece = static_cast<int>(std::min(text.size() - done, kCountPiece));
    kernel32::WideCharToMultiByte(kernel32::CP_ACP, kernel32::WC_NO_BEST_FIT_CHARS,
                                  text.data() + done, piece, bytes.data(), piece, nullptr, nullptr);
    kernel32::MultiByteToWideChar(kernel32::CP_ACP, 0, bytes.data(), piece, back.data(), piece);
    for (int i = 0; i < piece; ++i) {
      const std::size_t at = done + static_cast<std::size_t>(i);
      if (back[static_cast<std::size_t>(i)] == text[at]) {
        continue;
      }
      // A pair is one character typed: its second half is not counted again.
      if (IsLowSurrogate(text[at]) && at > 0 && IsHighSurrogate(text[at - 1])) {
        continue;
      }
      ++count;
    }
    done += static_cast<std::size_t>(piece);
  }
  return count;
}

} // namespace

bool HoldsExactly(const std::u16string &name) {
  if (name.empty()) {
    return true;
  }
  if (name.size() > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }
  kernel32::BOOL usedDefault = 0;
  kernel32::WideCharToMultiByte(kernel32::CP_ACP, kernel32::WC_NO_BEST_FIT_CHARS, name.data(),
                                static_cast<int>(name.size()), nullptr, 0, nullptr, &usedDefault);
  return !usedDefault;
}

std::string NameToSingleByte(const std::u16string &name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(INT_MAX)) {
    return {};
  }
  const int length = static_cast<int>(name.size());
  std::string bytes(name.size(), '\0');
  kernel32::WideCharToMultiByte(kernel32::CP_ACP, kernel32::WC_NO_BEST_FIT_CHARS, name.data(),
                                length, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::u16string FromSingleByte(const char *bytes, std::size_t length) {
  if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
    return {};
  }
  const int count = static_cast<int>(length);
  std::u16string text(length, u'\0');
  const int converted =
      kernel32::MultiByteToWideChar(kernel32::CP_ACP, 0, bytes, count, text.data(), count);
  text.resize(converted > 0 ? static_cast<std::size_t>(converted) : 0);
  return text;
}

bool ToSingleByteInMemory(const std::u16string &text, char *destination, std::size_t &notAsTyped) {
  notAsTyped = 0;
  // Text that the page holds exactly, the common case, is converted once;
  // only text with characters it lacks is written again as the platform
  // writes text, with their best fit, and counted.
  bool exact = true;
  for (std::size_t done = 0; done < text.size();) {
    const int piece = static_cast<int>(std::min(text.size() - done, kLargestPiece));
    kernel32::BOOL usedDefault = 0;
    if (kernel32::GuardedWideCharToMultiByte(kernel32::CP_ACP, kernel32::WC_NO_BEST_FIT_CHARS,
                                             text.data() + done, piece, destination + done, piece,
                                             nullptr, &usedDefault) != piece) {
      return false;
    }
    exact = exact && !usedDefault;
    done += static_cast<std::size_t>(piece);
  }
  if (exact) {
    return true;
  }
  for (std::size_t done = 0; done < text.size();) {
    const int piece = static_cast<int>(std::min(text.size() - done, kLargestPiece));
    if (kernel32::GuardedWideCharToMultiByte(kernel32::CP_ACP, 0, text.data() + done, piece,
                                             destination + done, piece, nullptr,
                                             nullptr) != piece) {
      return false;
    }
    done += static_cast<std::size_t>(piece);
  }
  notAsTyped = CountNotHeld(text);
  return true;
}

bool FromSingleByteInMemory(const char *source, std::u16string &text) {
  for (std::size_t done = 0; done < text.size();) {
    const int piece = static_cast<int>(std::min(text.size() - done, kLargestPiece));
    if (kernel32::GuardedMultiByteToWideChar(kernel32::CP_ACP, 0, source + done, piece,
                                             text.data() + done, piece) != piece) {
      return false;
    }
    done += static_cast<std::size_t>(piece);
  }
  return true;
}

} // namespace engine::detail
