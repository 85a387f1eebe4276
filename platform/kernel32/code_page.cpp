// The one single-byte code page, windows-1252: one byte per 16-bit
// character. Bytes 0x80 to 0x9F carry typographic characters; the five that
// the page leaves undefined stand for the control characters of the same
// number, so every byte survives a round trip. Narrowing takes the ASCII
// range in blocks of sixteen, so plain text converts at memory speed.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kernel32/internal.h"

#include <cstring>

namespace kernel32 {
namespace {

constexpr char16_t high_range[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t widen_byte(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? high_range[byte - 0x80] : char16_t{byte};
}

// The byte of one character, or -1 when the page lacks it.
int narrow_char(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return c;
  for (int i = 0; i < 32; ++i) {
    if (high_range[i] == c)
      return 0x80 + i;
  }
  return -1;
}

bool narrow_slow(const char16_t *src, char *dst, std::size_t n, char fallback) {
  bool used = false;
  for (std::size_t i = 0; i < n; ++i) {
    int byte = narrow_char(src[i]);
    if (byte < 0) {
      used = true;
      dst[i] = fallback;
    } else {
      dst[i] = static_cast<char>(byte);
    }
  }
  return used;
}

// Converts n characters; true if any became the fallback byte.
bool narrow(const char16_t *src, char *dst, std::size_t n, char fallback) {
  bool used = false;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 8));
    __m128i high = _mm_and_si128(_mm_or_si128(a, b), non_ascii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF)
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_packus_epi16(a, b));
    else
      used |= narrow_slow(src + i, dst + i, 16, fallback);
  }
#else
  for (; i + 32 <= n; i += 32) {
    char16_t any = 0;
    for (std::size_t j = 0; j < 32; ++j)
      any |= src[i + j];
    if (any < 0x80) {
      for (std::size_t j = 0; j < 32; ++j)
        dst[i + j] = static_cast<char>(src[i + j]);
    } else {
      used |= narrow_slow(src + i, dst + i, 32, fallback);
    }
  }
#endif
  return narrow_slow(src + i, dst + i, n - i, fallback) || used;
}

bool known_page(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_1252;
}

} // namespace

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (!known_page(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
      cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr)) {
    detail::set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t length = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[length] != 0)
      ++length;
    ++length;
  } else {
    length = static_cast<std::size_t>(cchWideChar);
  }
  const char fallback = lpDefaultChar ? lpDefaultChar[0] : '?';
  if (cbMultiByte == 0) {
    if (lpUsedDefaultChar) {
      bool used = false;
      for (std::size_t i = 0; i < length && !used; ++i)
        used = narrow_char(lpWideCharStr[i]) < 0;
      *lpUsedDefaultChar = used;
    }
    return static_cast<int>(length);
  }
  if (static_cast<std::size_t>(cbMultiByte) < length) {
    detail::set_error(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  bool used = narrow(lpWideCharStr, lpMultiByteStr, length, fallback);
  if (lpUsedDefaultChar)
    *lpUsedDefaultChar = used;
  return static_cast<int>(length);
}

int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!known_page(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
      cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
    detail::set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t length =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  if (cchWideChar == 0)
    return static_cast<int>(length);
  if (static_cast<std::size_t>(cchWideChar) < length) {
    detail::set_error(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(lpMultiByteStr);
  for (std::size_t i = 0; i < length; ++i)
    lpWideCharStr[i] = widen_byte(bytes[i]);
  return static_cast<int>(length);
}

} // namespace kernel32
