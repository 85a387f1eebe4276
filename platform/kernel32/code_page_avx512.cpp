// SPDX-License-Identifier: MIT
// The 512-bit blocks of the code page conversions (see the header). Every
// function that uses AVX-512 carries its target attribute, so nothing here
// runs unless the processor has it.
#include "platform/kernel32/detail/code_page_avx512.h"

#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// Converts text between a single-byte code page and UTF-16 in blocks of 64 characters. Both
// conversions start at the caller's index i, stop once fewer than 64 characters remain and return
// the index reached, so the tail is left unwritten for the caller. The two Have functions must be
// asked first, because the blocks execute AVX-512 instructions without checking again. On other
// compilers or processors the same functions exist, report false and convert nothing.
#define KERNEL32_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#define KERNEL32_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace kernel32::detail {
namespace {

constexpr std::size_t kFetchAheadBytes = 2048;

// The mere presence of a variable counts: even an empty value turns the 512-bit blocks off.
bool Allowed() {
  return !std::getenv("TESSEL_KERNEL32_SSE2_ONLY") && !std::getenv("TESSEL_KERNEL32_AVX2_ONLY");
}

template <bool Streaming> void FetchAhead(const void *at) {
  if constexpr (Streaming) {
    // Near the end of the input this address lies past the source, which is harmless because a
    // prefetch never faults.
    _mm_prefetch(static_cast<const char *>(at) + kFetchAheadBytes, _MM_HINT_T0);
  }
}

template <bool Streaming> KERNEL32_AVX512 void Store512(void *dst, __m512i value) {
  if constexpr (Streaming) {
    // This store faults unless dst is aligned to 64 bytes; the other branch takes any address.
    _mm512_stream_si512(static_cast<__m512i *>(dst), value);
  } else {
    _mm512_storeu_si512(dst, value);
  }
}

// 32 bytes (in 16-bit lanes, as zero-extended) through the upper half of the
// page's table: bit 6 of a byte picks the pair of registers, bits 0 to 5 the
// entry; lanes below 0x80 keep their own number.
KERNEL32_AVX512 inline __m512i LookUpUpper(__m512i index, const __m512i table[4]) {
  // The permutation reads only bits 0 to 5 of each lane. Byte 0xC5 gives 5, so first holds the
  // entry of 0x85 and second that of 0xC5; bit 6 is set and selects second.
  const __m512i first = _mm512_permutex2var_epi16(table[0], index, table[1]);
  const __m512i second = _mm512_permutex2var_epi16(table[2], index, table[3]);
  const __mmask32 upper = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80));
  const __mmask32 sixth = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
  const __m512i found = _mm512_mask_blend_epi16(sixth, first, second);
  return _mm512_mask_blend_epi16(upper, index, found);
}

template <bool Streaming>
KERNEL32_AVX512 std::size_t Widen512(const Avx512Page &page, const unsigned char *src,
                                     char16_t *dst, std::size_t i, std::size_t n) {
  __m512i table[4];
  for (int k = 0; k < 4; ++k) {
    table[k] = _mm512_loadu_si512(page.characters + 0x80 + 32 * k);
  }
  for (; i + 64 <= n; i += 64) {
    FetchAhead<Streaming>(src + i);
    const __m256i *in = reinterpret_cast<const __m256i *>(src + i);
    const __m256i lowBytes = _mm256_loadu_si256(in);
    const __m256i highBytes = _mm256_loadu_si256(in + 1);
    __m512i low = _mm512_cvtepu8_epi16(lowBytes);
    __m512i high = _mm512_cvtepu8_epi16(highBytes);
    // Without a top bit in any of the 64 bytes, the zero-extended values already are the
    // characters and the lookup is skipped.
    if (!_mm256_testz_si256(_mm256_or_si256(lowBytes, highBytes), _mm256_set1_epi8(-128))) {
      low = LookUpUpper(low, table);
      high = LookUpUpper(high, table);
    }
    Store512<Streaming>(dst + i, low);
    Store512<Streaming>(dst + i + 32, high);
  }
  if constexpr (Streaming) {
    // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
    // that tells another thread the output is ready.
    _mm_sfence();
  }
  return i;
}

// The low byte of each 16-bit lane. The zero-masking forms here and below:
// g++ 12 warns that the plain ones read an undefined register.
KERNEL32_AVX512 inline __m256i Truncated(__m512i lanes) {
  return _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, lanes);
}

// 64 characters, two registers of 32, as their low bytes in order.
KERNEL32_AVX512 inline __m512i LowBytes(__m512i a, __m512i b) {
  return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(Truncated(a)), Truncated(b), 1);
}

// The byte tables of a page's blocks as bytes (0 where the page lacks the
// character), made when a conversion first needs each.
struct ByteTables {
  // Uninitialised until Of fills a row, so rows are read only through Of. The alignment is needed
  // by the aligned loads in Narrow512.
  alignas(64) std::uint8_t bytes[kMaxAvx512Blocks][256];
  // Bit b is set once row b is filled.
  unsigned made = 0;

  KERNEL32_AVX512 const std::uint8_t *Of(const Avx512Page &page, int block) {
    if ((made & (1u << block)) == 0) {
      for (int k = 0; k < 8; ++k) {
        // Raising -1 to 0 before truncation matters: cut to a byte, -1 would be 0xFF and pass for
        // a real one. 0 is free as the mark, since only characters above 0x7F are looked up here.
        const __m512i entries = _mm512_max_epi16(_mm512_loadu_si512(page.bytes[block] + 32 * k),
                                                 _mm512_setzero_si512());
        _mm256_store_si256(reinterpret_cast<__m256i *>(bytes[block] + 32 * k), Truncated(entries));
      }
      made |= 1u << block;
    }
    return bytes[block];
  }
};

template <bool Streaming>
KERNEL32_AVX512_VBMI std::size_t Narrow512(const Avx512Page &page, NarrowOne one, void *context,
                                           const char16_t *src, char *dst, std::size_t i,
                                           std::size_t n) {
  ByteTables tables;
  const bool hasRun = page.runLength > 0;
  const __m512i firstChar = _mm512_set1_epi16(static_cast<short>(page.runFirst));
  const __m512i lastOffset = _mm512_set1_epi16(static_cast<short>(hasRun ? page.runLength - 1 : 0));
  // For example, a run from U+0410 at byte 0xC0 has delta 0x0350, so U+0411 becomes 0xC1.
  const __m512i delta = _mm512_set1_epi16(static_cast<short>(page.runFirst - page.runByte));
  const __m512i ascii = _mm512_set1_epi16(0x7F);
  for (; i + 64 <= n; i += 64) {
    FetchAhead<Streaming>(src + i);
    // 64 characters are 128 bytes of source, hence two cache lines per step.
    FetchAhead<Streaming>(src + i + 32);
    const __m512i a = _mm512_loadu_si512(src + i);
    const __m512i b = _mm512_loadu_si512(src + i + 32);
    const __mmask32 asciiA = _mm512_cmple_epu16_mask(a, ascii);
    const __mmask32 asciiB = _mm512_cmple_epu16_mask(b, ascii);
    if ((asciiA & asciiB) == 0xFFFFFFFFu) {
      Store512<Streaming>(dst + i, LowBytes(a, b));
      continue;
    }
    // The page's run: its characters less the distance to their bytes.
    __mmask32 runA = 0, runB = 0;
    // Without a run lastOffset is 0, and the comparison would still match the character equal to
    // runFirst.
    if (hasRun) {
      // One unsigned comparison tests both ends: a character below runFirst wraps to a large
      // offset. With runFirst 0x0410 and length 64, 0x044F gives 63 and passes, 0x040F gives
      // 0xFFFF and fails.
      runA = _mm512_cmple_epu16_mask(_mm512_sub_epi16(a, firstChar), lastOffset);
      runB = _mm512_cmple_epu16_mask(_mm512_sub_epi16(b, firstChar), lastOffset);
    }
    // Lanes that are neither ASCII nor in the run hold a meaningless low byte for now; each is
    // overwritten below.
    __m512i out = LowBytes(_mm512_mask_sub_epi16(a, runA, a, delta),
                           _mm512_mask_sub_epi16(b, runB, b, delta));
    // Bit k stands for character i + k, with b in the upper half.
    std::uint64_t rest = ~(static_cast<std::uint64_t>(asciiB | runB) << 32 | (asciiA | runA));
    if (rest != 0) {
      // The others through the byte table of their block, one block at a time.
      const __m512i low = LowBytes(a, b);
      const __m512i high = LowBytes(_mm512_srli_epi16(a, 8), _mm512_srli_epi16(b, 8));
      std::uint64_t oneByOne = 0;
      while (rest != 0) {
        const char16_t c = src[i + static_cast<std::size_t>(__builtin_ctzll(rest))];
        // Takes every unresolved character with c's high byte at once. c itself is among them, so
        // each pass clears at least one bit and the loop ends.
        const std::uint64_t same =
            _mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(static_cast<char>(c >> 8))) & rest;
        rest &= ~same;
        const int block = page.blockOf[c >> 8];
        if (block == 0) {
          oneByOne |= same;
          continue;
        }
        const std::uint8_t *table = tables.Of(page, block - 1);
        // Bits 0 to 6 of the low byte index 128 entries here, and its top bit then chooses the
        // half: 0xC5 reads entry 0x45 of second, which is table[0xC5].
        const __m512i first =
            _mm512_permutex2var_epi8(_mm512_load_si512(table), low, _mm512_load_si512(table + 64));
        const __m512i second = _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), low,
                                                        _mm512_load_si512(table + 192));
        const __m512i found = _mm512_mask_blend_epi8(_mm512_movepi8_mask(low), first, second);
        out = _mm512_mask_mov_epi8(out, same, found);
        oneByOne |= same & _mm512_cmpeq_epi8_mask(found, _mm512_setzero_si512());
      }
      // Clears the lowest bit each round, so within a block the callback sees its characters in
      // text order.
      for (; oneByOne != 0; oneByOne &= oneByOne - 1) {
        const int lane = __builtin_ctzll(oneByOne);
        out = _mm512_mask_set1_epi8(out, std::uint64_t{1} << lane,
                                    one(context, src[i + static_cast<std::size_t>(lane)]));
      }
    }
    Store512<Streaming>(dst + i, out);
  }
  if constexpr (Streaming) {
    _mm_sfence();
  }
  return i;
}

} // namespace

bool HaveAvx512Widening() {
  // Settled at the first call; changing the environment afterwards has no effect.
  static const bool kHave = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && Allowed();
  return kHave;
}

bool HaveAvx512Narrowing() {
  // Going through the widening check also applies the environment variables here.
  static const bool kHave = HaveAvx512Widening() && __builtin_cpu_supports("avx512vbmi");
  return kHave;
}

// With streaming set, dst + i must be 64-byte aligned on entry; each step writes 64 bytes and so
// keeps it.
std::size_t NarrowBlocks512(const Avx512Page &page, NarrowOne one, void *context,
                            const char16_t *src, char *dst, std::size_t i, std::size_t n,
                            bool streaming) {
  return streaming ? Narrow512<true>(page, one, context, src, dst, i, n)
                   : Narrow512<false>(page, one, context, src, dst, i, n);
}

// Here the alignment applies to the address of dst + i, counted in two-byte characters; a step
// writes 128 bytes, so both stores stay aligned.
std::size_t WidenBlocks512(const Avx512Page &page, const unsigned char *src, char16_t *dst,
                           std::size_t i, std::size_t n, bool streaming) {
  return streaming ? Widen512<true>(page, src, dst, i, n) : Widen512<false>(page, src, dst, i, n);
}

} // namespace kernel32::detail

#else

namespace kernel32::detail {

bool HaveAvx512Widening() {
  return false;
}

bool HaveAvx512Narrowing() {
  return false;
}

// Returning i unchanged means no block was done: dst is untouched and the callback is not called.
std::size_t NarrowBlocks512(const Avx512Page &, NarrowOne, void *, const char16_t *, char *,
                            std::size_t i, std::size_t, bool) {
  return i;
}

std::size_t WidenBlocks512(const Avx512Page &, const unsigned char *, char16_t *, std::size_t i,
                           std::size_t, bool) {
  return i;
}

} // namespace kernel32::detail

#endif
