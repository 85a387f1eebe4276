// SPDX-License-Identifier: MIT
// The code page conversions' blocks with 512-bit vectors, on processors with
// AVX-512 (asked once; code_page_avx512.cpp is built with target attributes,
// so the layer still runs on any x86-64). Widening looks every byte up in the
// page's table held in registers; narrowing keeps the fast path for ASCII and
// the page's longest run and looks every other character up in the byte table
// of its block of 256 characters, 64 at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernel32::detail {

// Whether the 512-bit blocks run: the processor has AVX-512 BW and VL (and
// VBMI, for narrowing), and neither TESSEL_KERNEL32_SSE2_ONLY nor
// TESSEL_KERNEL32_AVX2_ONLY is set (the tests check the narrower blocks so on
// a processor that has AVX-512 too).
bool HaveAvx512Widening();
bool HaveAvx512Narrowing();

// Output positions are aligned to this many bytes before the blocks stream.
constexpr std::size_t kAvx512StreamAlign = 64;

// What the blocks read of a page. Bytes 0x00 to 0x7F are ASCII in every page.
struct Avx512Page {
  const char16_t *characters;  // 256: the character of each byte
  const std::uint8_t *blockOf; // 256: 1 + the byte table of each block of 256 characters, 0: none
  const std::int16_t (
      *bytes)[256];       // the byte of each character of a block, -1 where the page lacks it
  int blocks;             // how many byte tables there are (at most kMaxAvx512Blocks)
  char16_t runFirst;      // the page's longest run: characters runFirst ..
  std::uint8_t runByte;   // .. are bytes runByte ..
  std::uint8_t runLength; // .. for runLength characters (0: none)
};

constexpr int kMaxAvx512Blocks = 8;

// A character the byte tables leave (the page lacks it, or U+0000), narrowed
// by the caller's own one-by-one conversion (best fit, default character).
using NarrowOne = char (*)(void *context, char16_t c);

// The blocks of 64 from i on; they return where they end. Streaming writes the
// output around the cache, from an output position aligned to
// kAvx512StreamAlign.
std::size_t NarrowBlocks512(const Avx512Page &page, NarrowOne one, void *context,
                            const char16_t *src, char *dst, std::size_t i, std::size_t n,
                            bool streaming);
std::size_t WidenBlocks512(const Avx512Page &page, const unsigned char *src, char16_t *dst,
                           std::size_t i, std::size_t n, bool streaming);

} // namespace kernel32::detail
