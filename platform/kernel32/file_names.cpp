// SPDX-License-Identifier: MIT
// Paths between the code page and the file system's UTF-8, through the
// layer's own MultiByteToWideChar and WideCharToMultiByte, with no best fit:
// a file name changed on the way would be another file.
#include "platform/kernel32/detail/file_names.h"

#include "platform/kernel32/kernel32.h"

#include <cstring>
#include <string>
#include <vector>

namespace kernel32::detail {
namespace {

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Strict UTF-8 to UTF-16: overlong forms, surrogates and values beyond
// U+10FFFF are no characters; each such byte becomes U+FFFD, which no code
// page holds, and valid is cleared.
std::u16string FromUtf8(const std::string &text, bool &valid) {
  std::u16string out;
  out.reserve(text.size());
  valid = true;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = bytes[i];
    std::size_t extra = 0;
    char32_t c = lead;
    char32_t least = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      c = lead & 0x07;
      least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      c = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      c = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0x80) {
      extra = 0;
      c = 0xFFFD;
      valid = false;
    }
    bool whole = i + extra < n || extra == 0;
    for (std::size_t k = 1; whole && k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        whole = false;
      } else {
        c = (c << 6) | (bytes[i + k] & 0x3F);
      }
    }
    if (!whole || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      valid = false;
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

// The text in the code page, with "?" for what it cannot hold; exact tells
// whether nothing needed it.
std::string ToCodePage(const std::u16string &text, bool &exact) {
  exact = true;
  if (text.empty()) {
    return {};
  }
  std::string out(text.size(), '\0');
  BOOL usedDefault = 0;
  const int written =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          out.data(), static_cast<int>(out.size()), nullptr, &usedDefault);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  exact = written == static_cast<int>(text.size()) && !usedDefault;
  return out;
}

} // namespace

std::string FileSystemName(const char *codePagePath) {
  const int length = static_cast<int>(std::strlen(codePagePath));
  if (length == 0) {
    return {};
  }
  std::vector<WCHAR> wide(static_cast<std::size_t>(length));
  const DWORD lastError = GetLastError();
  const int widened = MultiByteToWideChar(CP_ACP, 0, codePagePath, length, wide.data(), length);
  if (widened != length) {
    // Cannot happen with a buffer of one character per byte; the bytes as they
    // are are still the best guess at the name.
    SetLastError(lastError);
    return codePagePath;
  }
  std::string name;
  name.reserve(wide.size() * 2);
  for (const WCHAR c : wide) {
    AppendUtf8(name, c);
  }
  return name;
}

std::optional<std::string> CodePageName(const std::string &fileSystemName) {
  bool valid = false;
  const std::u16string text = FromUtf8(fileSystemName, valid);
  bool exact = false;
  std::string name = ToCodePage(text, exact);
  if (!valid || !exact) {
    return std::nullopt;
  }
  return name;
}

std::string ShownName(const std::string &fileSystemName) {
  bool valid = false;
  bool exact = false;
  return ToCodePage(FromUtf8(fileSystemName, valid), exact);
}

} // namespace kernel32::detail
