// SPDX-License-Identifier: MIT
#include "bench/limit_kernels.h"

#include <cstdint>
#include <immintrin.h>

namespace bench {
namespace {

// The layer's own choices: outputs this large are written around the cache
// and the source fetched this far ahead.
constexpr std::size_t kStreamingBytes = std::size_t{1} << 20;
// Counted in source bytes: 1024 characters ahead when narrowing, 2048 when widening. Near the end
// the address lies past the source, which is harmless because a prefetch is only a hint and does
// not fault.
constexpr std::size_t kFetchAheadBytes = 2048;

enum class Kind { Sse2, Avx2, Avx512 };

// Both AVX-512 features are required because the 512-bit kernels are compiled for both; running
// them without either could hit an illegal instruction. SSE2 needs no test, being part of every
// x86-64 processor.
Kind Detect() {
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    return Kind::Avx512;
  }
  return __builtin_cpu_supports("avx2") ? Kind::Avx2 : Kind::Sse2;
}

// Detection runs once, so the alignment and the kernel chosen within one call always agree.
Kind Have() {
  static const Kind kKind = Detect();
  return kKind;
}

// Whether an output is written around the cache: large, and its characters on
// their own boundaries (so that a head of whole characters aligns it).
bool Streams(const void *dst, std::size_t unit, std::size_t n) {
  // With unit 1 the boundary test always holds. With unit 2 an odd address fails it, since steps
  // of whole characters would never reach an aligned one.
  return n * unit >= kStreamingBytes && reinterpret_cast<std::uintptr_t>(dst) % unit == 0;
}

// Characters up to the output's first boundary of align bytes.
std::size_t Head(const void *dst, std::size_t unit, std::size_t n, std::size_t align) {
  const auto address = reinterpret_cast<std::uintptr_t>(dst);
  // The outer remainder turns a full align into 0 for an output already on the boundary. Example:
  // address % 64 = 60 with unit 2 gives 4 / 2 = 2 characters.
  const std::size_t head = (align - address % align) % align / unit;
  return head < n ? head : n;
}

void NarrowScalar(const char16_t *src, char *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // The cast keeps the low byte, while the vector kernels pack with saturation. Both give the
    // same byte for values up to 0xFF, the range in which head, blocks and tail agree.
    dst[i] = static_cast<char>(src[i]);
  }
}

void WidenScalar(const unsigned char *src, char16_t *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
  }
}

// Like the other block kernels, starts at character i and returns the first index it did not
// convert, leaving the rest to the caller. When streaming, dst + i must be on a 64-byte boundary
// or the store faults.
template <bool Streaming>
__attribute__((target("avx512bw,avx512vl"))) std::size_t Narrow512(const char16_t *src, char *dst,
                                                                   std::size_t i, std::size_t n) {
  // The pack works within 128-bit lanes and leaves the quadwords as a0 b0 a1 b1 a2 b2 a3 b3. This
  // order, listed from the highest element down, picks 0 2 4 6 1 3 5 7 and so puts all of a before
  // b.
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  for (; i + 64 <= n; i += 64) {
    if constexpr (Streaming) {
      // A block reads 64 two-byte characters, 128 bytes, hence two prefetches for two cache lines.
      _mm_prefetch(reinterpret_cast<const char *>(src + i) + kFetchAheadBytes, _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(src + i + 32) + kFetchAheadBytes, _MM_HINT_T0);
    }
    const __m512i a = _mm512_loadu_si512(src + i);
    const __m512i b = _mm512_loadu_si512(src + i + 32);
    // The zero-masking form: g++ 12 warns about the undefined source of the plain one.
    const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(a, b));
    if constexpr (Streaming) {
      _mm512_stream_si512(reinterpret_cast<__m512i *>(dst + i), bytes);
    } else {
      _mm512_storeu_si512(dst + i, bytes);
    }
  }
  return i;
}

template <bool Streaming>
__attribute__((target("avx512bw,avx512vl"))) std::size_t
Widen512(const unsigned char *src, char16_t *dst, std::size_t i, std::size_t n) {
  for (; i + 64 <= n; i += 64) {
    if constexpr (Streaming) {
      _mm_prefetch(reinterpret_cast<const char *>(src + i) + kFetchAheadBytes, _MM_HINT_T0);
    }
    const __m512i low =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)));
    const __m512i high =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32)));
    if constexpr (Streaming) {
      // Each half is exactly 64 bytes, so once the first store is aligned the second is too.
      _mm512_stream_si512(reinterpret_cast<__m512i *>(dst + i), low);
      _mm512_stream_si512(reinterpret_cast<__m512i *>(dst + i + 32), high);
    } else {
      _mm512_storeu_si512(dst + i, low);
      _mm512_storeu_si512(dst + i + 32, high);
    }
  }
  return i;
}

// 32 bytes, streamed as two halves: on the AMD processors measured here,
// 128-bit non-temporal stores fill the write-combining buffers faster than
// 256-bit ones (about 10 %), as the layer's own blocks store them.
template <bool Streaming> __attribute__((target("avx2"))) void Store256(void *dst, __m256i value) {
  auto *out = static_cast<__m128i *>(dst);
  if constexpr (Streaming) {
    // Splitting the value also means that streaming needs only 16-byte alignment here, which is
    // what the callers' head provides for AVX2.
    _mm_stream_si128(out, _mm256_castsi256_si128(value));
    _mm_stream_si128(out + 1, _mm256_extracti128_si256(value, 1));
  } else {
    _mm256_storeu_si256(static_cast<__m256i *>(dst), value);
  }
}

template <bool Streaming>
__attribute__((target("avx2"))) std::size_t Narrow256(const char16_t *src, char *dst, std::size_t i,
                                                      std::size_t n) {
  for (; i + 64 <= n; i += 64) {
    if constexpr (Streaming) {
      _mm_prefetch(reinterpret_cast<const char *>(src + i) + kFetchAheadBytes, _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(src + i + 32) + kFetchAheadBytes, _MM_HINT_T0);
    }
    const auto *in = reinterpret_cast<const __m256i *>(src + i);
    // The pack leaves quadwords a0 b0 a1 b1; 0xD8 selects 0, 2, 1, 3 and restores a0 a1 b0 b1.
    const __m256i low = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1)), 0xD8);
    const __m256i high = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_loadu_si256(in + 2), _mm256_loadu_si256(in + 3)), 0xD8);
    Store256<Streaming>(dst + i, low);
    Store256<Streaming>(reinterpret_cast<char *>(dst + i) + 32, high);
  }
  return i;
}

template <bool Streaming>
__attribute__((target("avx2"))) std::size_t Widen256(const unsigned char *src, char16_t *dst,
                                                     std::size_t i, std::size_t n) {
  for (; i + 32 <= n; i += 32) {
    if constexpr (Streaming) {
      _mm_prefetch(reinterpret_cast<const char *>(src + i) + kFetchAheadBytes, _MM_HINT_T0);
    }
    const auto *in = reinterpret_cast<const __m128i *>(src + i);
    const __m256i low = _mm256_cvtepu8_epi16(_mm_loadu_si128(in));
    const __m256i high = _mm256_cvtepu8_epi16(_mm_loadu_si128(in + 1));
    Store256<Streaming>(dst + i, low);
    // The cast makes + 32 count bytes; on the char16_t pointer it would skip 64.
    Store256<Streaming>(reinterpret_cast<char *>(dst + i) + 32, high);
  }
  return i;
}

// Needs no target attribute, as SSE2 is the baseline, and no permute after the pack, as the
// register is a single lane.
template <bool Streaming>
std::size_t Narrow128(const char16_t *src, char *dst, std::size_t i, std::size_t n) {
  for (; i + 16 <= n; i += 16) {
    const auto *in = reinterpret_cast<const __m128i *>(src + i);
    const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(in), _mm_loadu_si128(in + 1));
    if constexpr (Streaming) {
      _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i), bytes);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), bytes);
    }
  }
  return i;
}

template <bool Streaming>
std::size_t Widen128(const unsigned char *src, char16_t *dst, std::size_t i, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    auto *out = reinterpret_cast<__m128i *>(dst + i);
    if constexpr (Streaming) {
      // Interleaving with zero supplies the high byte of each character: 0xE9 becomes 0x00E9.
      _mm_stream_si128(out, _mm_unpacklo_epi8(v, zero));
      _mm_stream_si128(out + 1, _mm_unpackhi_epi8(v, zero));
    } else {
      _mm_storeu_si128(out, _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(v, zero));
    }
  }
  return i;
}

} // namespace

const char *LimitKernelKind() {
  switch (Have()) {
  case Kind::Avx512:
    return "AVX-512";
  case Kind::Avx2:
    return "AVX2";
  case Kind::Sse2:
    break;
  }
  return "SSE2";
}

// Converts in three runs: a scalar head up to the boundary (streaming only), whole vector blocks,
// then a scalar tail. With n = 100 and AVX2 there is no head, one block covers 64 characters and
// the tail takes 36.
void NarrowLimit(const char16_t *src, char *dst, std::size_t n) {
  // Must match the widest streaming store of the chosen kernel: 64 bytes for AVX-512, 16 for the
  // other two.
  const std::size_t align = Have() == Kind::Avx512 ? 64 : 16;
  const bool streaming = Streams(dst, 1, n);
  const std::size_t head = streaming ? Head(dst, 1, n, align) : 0;
  NarrowScalar(src, dst, head);
  std::size_t i = head;
  switch (Have()) {
  case Kind::Avx512:
    i = streaming ? Narrow512<true>(src, dst, i, n) : Narrow512<false>(src, dst, i, n);
    break;
  case Kind::Avx2:
    i = streaming ? Narrow256<true>(src, dst, i, n) : Narrow256<false>(src, dst, i, n);
    break;
  case Kind::Sse2:
    i = streaming ? Narrow128<true>(src, dst, i, n) : Narrow128<false>(src, dst, i, n);
    break;
  }
  if (streaming) {
    // Non-temporal stores are weakly ordered; the fence makes them visible before any later store,
    // such as a flag telling another thread that the text is complete.
    _mm_sfence();
  }
  NarrowScalar(src + i, dst + i, n - i);
}

void WidenLimit(const unsigned char *src, char16_t *dst, std::size_t n) {
  const std::size_t align = Have() == Kind::Avx512 ? 64 : 16;
  const bool streaming = Streams(dst, 2, n);
  // The head is in characters, not bytes: dst % 16 = 6 gives 10 / 2 = 5 characters, whose 10 bytes
  // reach the boundary.
  const std::size_t head = streaming ? Head(dst, 2, n, align) : 0;
  WidenScalar(src, dst, head);
  std::size_t i = head;
  switch (Have()) {
  case Kind::Avx512:
    i = streaming ? Widen512<true>(src, dst, i, n) : Widen512<false>(src, dst, i, n);
    break;
  case Kind::Avx2:
    i = streaming ? Widen256<true>(src, dst, i, n) : Widen256<false>(src, dst, i, n);
    break;
  case Kind::Sse2:
    i = streaming ? Widen128<true>(src, dst, i, n) : Widen128<false>(src, dst, i, n);
    break;
  }
  if (streaming) {
    _mm_sfence();
  }
  // Takes what is short of a block: at most 63 characters after AVX-512, 31 after AVX2 and 15
  // after SSE2.
  WidenScalar(src + i, dst + i, n - i);
}

} // namespace bench
