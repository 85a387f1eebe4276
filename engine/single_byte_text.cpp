// SPDX-License-Identifier: MIT
#include "engine/single_byte_text.h"

#include "platform/kernel32/kernel32.h"

#include <algorithm>
#include <climits>

namespace engine::detail {

namespace {

// The conversions count in int; longer texts go in pieces of this size.
constexpr std::size_t kLargestPiece = INT_MAX;

} // namespace

std::string ToSingleByte(const std::u16string &text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
    return {};
  const int length = static_cast<int>(text.size());
  std::string bytes(text.size(), '\0');
  kernel32::WideCharToMultiByte(kernel32::CP_ACP, 0, text.data(), length, bytes.data(), length,
                                nullptr, nullptr);
  return bytes;
}

std::u16string FromSingleByte(const char *bytes, std::size_t length) {
  if (length == 0 || length > static_cast<std::size_t>(INT_MAX))
    return {};
  const int count = static_cast<int>(length);
  std::u16string text(length, u'\0');
  const int converted =
      kernel32::MultiByteToWideChar(kernel32::CP_ACP, 0, bytes, count, text.data(), count);
  text.resize(converted > 0 ? static_cast<std::size_t>(converted) : 0);
  return text;
}

bool ToSingleByteInMemory(const std::u16string &text, char *destination) {
  for (std::size_t done = 0; done < text.size();) {
    const int piece = static_cast<int>(std::min(text.size() - done, kLargestPiece));
    if (kernel32::GuardedWideCharToMultiByte(kernel32::CP_ACP, 0, text.data() + done, piece,
                                             destination + done, piece, nullptr, nullptr) != piece)
      return false;
    done += static_cast<std::size_t>(piece);
  }
  return true;
}

bool FromSingleByteInMemory(const char *source, std::u16string &text) {
  for (std::size_t done = 0; done < text.size();) {
    const int piece = static_cast<int>(std::min(text.size() - done, kLargestPiece));
    if (kernel32::GuardedMultiByteToWideChar(kernel32::CP_ACP, 0, source + done, piece,
                                             text.data() + done, piece) != piece)
      return false;
    done += static_cast<std::size_t>(piece);
  }
  return true;
}

} // namespace engine::detail
