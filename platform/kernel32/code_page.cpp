// SPDX-License-Identifier: MIT
// The one single-byte code page, windows-1252: one byte per 16-bit
// character. Bytes 0x80 to 0x9F carry typographic characters; the five that
// the page leaves undefined stand for the control characters of the same
// number, so every byte survives a round trip. Both directions take the plain
// range in SSE2 blocks, so such text converts at memory speed, and look up
// every other character directly in a table.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kernel32/internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kernel32 {
namespace {

constexpr char16_t high_range[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t widen_byte(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? high_range[byte - 0x80] : char16_t{byte};
}

// Every byte's character.
struct WideTable {
  char16_t characters[256];
};

constexpr WideTable make_wide_table() {
  WideTable table{};
  for (int byte = 0; byte < 256; ++byte)
    table.characters[byte] = widen_byte(static_cast<unsigned char>(byte));
  return table;
}

constexpr WideTable wide_table = make_wide_table();

// The characters of the page fall in five blocks of 256 (U+00xx, U+01xx,
// U+02xx, U+20xx, U+21xx): a block's number leads to its byte table, whose
// entries are the bytes of its characters or -1.
constexpr int kBlocks = 5;

struct NarrowTable {
  std::uint8_t block_of[256]; // 0: the page has no character in that block
  std::int16_t bytes[kBlocks][256];
};

constexpr NarrowTable make_narrow_table() {
  NarrowTable table{};
  int used = 0;
  for (auto &block : table.bytes)
    for (auto &byte : block)
      byte = -1;
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t c = widen_byte(static_cast<unsigned char>(byte));
    const int high = c >> 8;
    if (table.block_of[high] == 0)
      table.block_of[high] = static_cast<std::uint8_t>(++used);
    table.bytes[table.block_of[high] - 1][c & 0xFF] = static_cast<std::int16_t>(byte);
  }
  return table;
}

constexpr NarrowTable narrow_table = make_narrow_table();

// The byte of one character, or -1 when the page lacks it.
int narrow_char(char16_t c) {
  const int block = narrow_table.block_of[c >> 8];
  return block == 0 ? -1 : narrow_table.bytes[block - 1][c & 0xFF];
}

bool narrow_slow(const char16_t *src, char *dst, std::size_t n, char fallback) {
  bool used = false;
  for (std::size_t i = 0; i < n; ++i) {
    const int byte = narrow_char(src[i]);
    if (byte < 0) {
      used = true;
      dst[i] = fallback;
    } else {
      dst[i] = static_cast<char>(byte);
    }
  }
  return used;
}

void widen_slow(const unsigned char *src, char16_t *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    dst[i] = wide_table.characters[src[i]];
}

#if defined(__SSE2__)
// An output this large cannot stay in a core's cache anyway: it is written
// around the cache, which spares the memory reading every line of the
// destination before it is overwritten, and the source is fetched ahead.
constexpr std::size_t kStreamingBytes = std::size_t{1} << 20;
constexpr std::size_t kFetchAheadBytes = 2048;

template <bool Streaming> void fetch_ahead(const void *at) {
  if constexpr (Streaming)
    _mm_prefetch(static_cast<const char *>(at) + kFetchAheadBytes, _MM_HINT_T0);
}

// Characters up to the first 16-byte boundary of the output, when streaming.
std::size_t streaming_head(const void *dst, std::size_t unit, std::size_t n) {
  const auto address = reinterpret_cast<std::uintptr_t>(dst);
  if (n * unit < kStreamingBytes || address % unit != 0)
    return n;
  return std::min(n, (16 - address % 16) % 16 / unit);
}

template <bool Streaming> void store(void *dst, __m128i value) {
  if constexpr (Streaming)
    _mm_stream_si128(static_cast<__m128i *>(dst), value);
  else
    _mm_storeu_si128(static_cast<__m128i *>(dst), value);
}

// The blocks of 32 characters from i on; returns where they end.
template <bool Streaming>
std::size_t narrow_blocks(const char16_t *src, char *dst, std::size_t i, std::size_t n,
                          char fallback, bool &used) {
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 32 <= n; i += 32) {
    fetch_ahead<Streaming>(src + i);
    const auto *in = reinterpret_cast<const __m128i *>(src + i);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    const __m128i d = _mm_loadu_si128(in + 3);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, non_ascii), _mm_setzero_si128())) ==
        0xFFFF) {
      store<Streaming>(dst + i, _mm_packus_epi16(a, b));
      store<Streaming>(dst + i + 16, _mm_packus_epi16(c, d));
    } else {
      used |= narrow_slow(src + i, dst + i, 32, fallback);
    }
  }
  if constexpr (Streaming)
    _mm_sfence();
  return i;
}

// The blocks of 16 bytes from i on. A block without bytes 0x80 to 0x9F is
// ASCII and Latin-1 only, whose characters have the bytes' own numbers.
template <bool Streaming>
std::size_t widen_blocks(const unsigned char *src, char16_t *dst, std::size_t i, std::size_t n) {
  const __m128i top_three = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i c1 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    fetch_ahead<Streaming>(src + i);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_three), c1)) == 0) {
      store<Streaming>(dst + i, _mm_unpacklo_epi8(v, zero));
      store<Streaming>(dst + i + 8, _mm_unpackhi_epi8(v, zero));
    } else {
      widen_slow(src + i, dst + i, 16);
    }
  }
  if constexpr (Streaming)
    _mm_sfence();
  return i;
}
#endif

// Converts n characters; true if any became the fallback byte.
bool narrow(const char16_t *src, char *dst, std::size_t n, char fallback) {
  bool used = false;
  std::size_t i = 0;
#if defined(__SSE2__)
  const std::size_t head = streaming_head(dst, 1, n);
  if (head < n) {
    used = narrow_slow(src, dst, head, fallback);
    i = narrow_blocks<true>(src, dst, head, n, fallback, used);
  } else {
    i = narrow_blocks<false>(src, dst, 0, n, fallback, used);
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

// Converts n bytes.
void widen(const unsigned char *src, char16_t *dst, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const std::size_t head = streaming_head(dst, sizeof(char16_t), n);
  if (head < n) {
    widen_slow(src, dst, head);
    i = widen_blocks<true>(src, dst, head, n);
  } else {
    i = widen_blocks<false>(src, dst, 0, n);
  }
#endif
  widen_slow(src + i, dst + i, n - i);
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
  widen(reinterpret_cast<const unsigned char *>(lpMultiByteStr), lpWideCharStr, length);
  return static_cast<int>(length);
}

} // namespace kernel32
