// SPDX-License-Identifier: MIT
// The single-byte code pages (874, 1250 to 1257): one byte per 16-bit
// character. CP_ACP (and CP_THREAD_ACP) is the page that GetACP derives from
// the locale. The tables are the platform's own (code_page_tables.h says where
// and when they were taken): a byte that a page leaves undefined stands for a
// private-use character, so every byte survives a round trip, and a character
// narrows to a byte exactly when that byte widens back to it.
//
// Text that is not held exactly is written as the page's best fit for it (a
// base letter, the ASCII form of a fullwidth character, a look-alike) unless
// the caller asks for WC_NO_BEST_FIT_CHARS, and as the default character when
// the page has none.
//
// Both directions run in vector blocks: 512 bits wide where the processor has
// AVX-512 (code_page_avx512.cpp, which looks every byte, and every character
// outside the fast path, up in tables held in registers), else 256 bits wide
// where it has AVX2 and SSE2 elsewhere: ASCII, and the longest run of a page whose
// characters follow their bytes one to one (all of Latin-1 in 1252, А to я in
// 1251, the Greek, Hebrew and Thai letters in theirs), convert with a few
// vector operations; the few other characters of a block (quotation marks,
// ё) are looked up one by one in direct tables and put into their lanes, and
// a block of bytes with many of them goes through the table alone.
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/kernel32/detail/code_page_avx512.h"
#include "platform/kernel32/detail/code_page_tables.h"
#include "platform/kernel32/detail/internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace kernel32 {
namespace {

// The lookup of one character is inlined into the 256-bit blocks; the loops
// that go through the tables one by one stay out of line, built for SSE2:
// inlined there, the compiler would turn them into AVX2 gathers, which are
// slower than plain loads on some processors.
#if defined(__GNUC__) || defined(__clang__)
#define KERNEL32_INLINE inline __attribute__((always_inline))
#define KERNEL32_OUT_OF_LINE __attribute__((noinline))
#else
#define KERNEL32_INLINE inline
#define KERNEL32_OUT_OF_LINE
#endif

using detail::kBestFit;
using detail::kCompositions;
using detail::kDecompositions;
using detail::kPageCharacters;

// The characters of a page fall in a few blocks of 256 (U+00xx, U+20xx, the
// page's own script); a block's number leads to its byte table.
constexpr int kMaxBlocks = 8;

// Characters first .. first + length - 1 are bytes byte .. byte + length - 1.
struct Run {
  char16_t first = 0;
  std::uint8_t byte = 0;
  std::uint8_t length = 0;
};

struct Page {
  UINT number = 0;
  char16_t characters[256] = {};
  std::uint8_t blockOf[256] = {}; // 0: the page has no character in that block
  std::int16_t bytes[kMaxBlocks][256] = {};
  Run runs[2];
  // The page's best fits, sorted by character, and its decompositions.
  const detail::BestFit *fits = nullptr;
  std::size_t fitCount = 0;
  const detail::Decomposition *decompositions = nullptr;
  std::size_t decompositionCount = 0;
};

constexpr Page MakePage(const detail::PageCharacters &source) {
  Page page{};
  page.number = source.number;
  page.fits = kBestFit + source.firstFit;
  page.fitCount = source.fitCount;
  page.decompositions = kDecompositions + source.firstDecomposition;
  page.decompositionCount = source.decompositionCount;
  for (std::size_t i = 1; i < page.fitCount; ++i) {
    if (page.fits[i - 1].from >= page.fits[i].from) {
      throw "a page's best fits are searched by halves";
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    page.characters[byte] = byte < 0x80 ? static_cast<char16_t>(byte) : source.high[byte - 0x80];
  }
  for (auto &block : page.bytes) {
    for (auto &byte : block) {
      byte = -1;
    }
  }
  int used = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t c = page.characters[byte];
    const int high = c >> 8;
    if (page.blockOf[high] == 0) {
      if (used == kMaxBlocks) {
        throw "a page spreads over too many blocks";
      }
      page.blockOf[high] = static_cast<std::uint8_t>(++used);
    }
    std::int16_t &entry = page.bytes[page.blockOf[high] - 1][c & 0xFF];
    if (entry >= 0) {
      throw "two bytes of a page stand for one character";
    }
    entry = static_cast<std::int16_t>(byte);
  }
  // The two longest runs above ASCII.
  for (int byte = 0x80; byte < 256;) {
    int end = byte + 1;
    while (end < 256 && page.characters[end] == page.characters[end - 1] + 1) {
      ++end;
    }
    const Run run{page.characters[byte], static_cast<std::uint8_t>(byte),
                  static_cast<std::uint8_t>(end - byte)};
    if (run.length > page.runs[0].length) {
      page.runs[1] = page.runs[0];
      page.runs[0] = run;
    } else if (run.length > page.runs[1].length) {
      page.runs[1] = run;
    }
    byte = end;
  }
  return page;
}

constexpr int kPageCount = sizeof kPageCharacters / sizeof kPageCharacters[0];

struct Pages {
  Page page[kPageCount];
};

constexpr Pages MakePages() {
  Pages pages{};
  for (int i = 0; i < kPageCount; ++i) {
    pages.page[i] = MakePage(kPageCharacters[i]);
  }
  return pages;
}

constexpr Pages kPages = MakePages();

constexpr bool CompositionsSorted() {
  for (std::size_t i = 1; i < std::size(kCompositions); ++i) {
    const auto &a = kCompositions[i - 1];
    const auto &b = kCompositions[i];
    if (a.base > b.base || (a.base == b.base && a.mark >= b.mark)) {
      return false;
    }
  }
  return true;
}
static_assert(CompositionsSorted(), "the compositions are searched by halves");

const Page *FindPage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) {
    codePage = GetACP();
  }
  for (const Page &page : kPages.page) {
    if (page.number == codePage) {
      return &page;
    }
  }
  return nullptr;
}

// The byte of one character, or -1 when the page lacks it.
KERNEL32_INLINE int ExactByte(const Page &page, char16_t c) {
  const int block = page.blockOf[c >> 8];
  return block == 0 ? -1 : page.bytes[block - 1][c & 0xFF];
}

// The byte that a character the page lacks is written as in text, or -1.
int BestFitByte(const Page &page, char16_t c) {
  const detail::BestFit *end = page.fits + page.fitCount;
  const detail::BestFit *at = std::lower_bound(
      page.fits, end, c, [](const detail::BestFit &e, char16_t v) { return e.from < v; });
  return at != end && at->from == c ? at->byte : -1;
}

// The one character that base and mark compose into, or 0.
char16_t Composed(char16_t base, char16_t mark) {
  const auto *end = std::end(kCompositions);
  const auto *at =
      std::lower_bound(std::begin(kCompositions), end, std::pair{base, mark},
                       [](const detail::Composition &e, std::pair<char16_t, char16_t> v) {
                         return e.base < v.first || (e.base == v.first && e.mark < v.second);
                       });
  return at != end && at->base == base && at->mark == mark ? at->composite : 0;
}

// The base and marks that MB_COMPOSITE writes for a byte, or nullptr when the
// byte is one character.
const char16_t *DecompositionOf(const Page &page, unsigned char byte) {
  const detail::Decomposition *end = page.decompositions + page.decompositionCount;
  const detail::Decomposition *at =
      std::lower_bound(page.decompositions, end, byte,
                       [](const detail::Decomposition &e, unsigned char v) { return e.byte < v; });
  return at != end && at->byte == byte ? at->units : nullptr;
}

// A byte the page leaves undefined widens to a private-use character.
bool IsUndefinedByte(const Page &page, unsigned char byte) {
  const char16_t c = page.characters[byte];
  return c >= 0xE000 && c <= 0xF8FF;
}

struct Narrowing {
  const Page &page;
  bool bestFit;
  char fallback;
  bool used = false;

  // The byte of c, exact or (in text) its best fit, or -1.
  KERNEL32_INLINE int ByteOf(char16_t c) const {
    const int byte = ExactByte(page, c);
    return byte < 0 && bestFit ? BestFitByte(page, c) : byte;
  }

  KERNEL32_INLINE char One(char16_t c) {
    const int byte = ByteOf(c);
    if (byte >= 0) {
      return static_cast<char>(byte);
    }
    used = true;
    return fallback;
  }

  KERNEL32_OUT_OF_LINE void Slow(const char16_t *src, char *dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      dst[i] = One(src[i]);
    }
  }
};

KERNEL32_OUT_OF_LINE void WidenSlow(const Page &page, const unsigned char *src, char16_t *dst,
                                    std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i] = page.characters[src[i]];
  }
}

#if defined(__SSE2__)
// An output this large cannot stay in a core's cache anyway: it is written
// around the cache, which spares the memory reading every line of the
// destination before it is overwritten, and the source is fetched ahead.
constexpr std::size_t kStreamingBytes = std::size_t{1} << 20;
constexpr std::size_t kFetchAheadBytes = 2048;

template <bool Streaming> void FetchAhead(const void *at) {
  if constexpr (Streaming) {
    _mm_prefetch(static_cast<const char *>(at) + kFetchAheadBytes, _MM_HINT_T0);
  }
}

// Characters up to the first boundary of align bytes of the output, when
// streaming; n when not.
std::size_t StreamingHead(const void *dst, std::size_t unit, std::size_t n,
                          std::size_t align = 16) {
  const auto address = reinterpret_cast<std::uintptr_t>(dst);
  if (n * unit < kStreamingBytes || address % unit != 0) {
    return n;
  }
  return std::min(n, (align - address % align) % align / unit);
}

template <bool Streaming> void Store(void *dst, __m128i value) {
  if constexpr (Streaming) {
    _mm_stream_si128(static_cast<__m128i *>(dst), value);
  } else {
    _mm_storeu_si128(static_cast<__m128i *>(dst), value);
  }
}

// A page's runs as vectors: where each starts and ends, and how far its
// characters lie from its bytes.
struct RunVectors {
  __m128i firstChar[2], lastOffset16[2], delta16[2];
  __m128i firstByte[2], lastOffset8[2];

  explicit RunVectors(const Page &page) {
    for (int r = 0; r < 2; ++r) {
      // An empty run stands at character and byte 0, which are ASCII and come
      // out the same either way.
      const Run run = page.runs[r].length > 0 ? page.runs[r] : Run{0, 0, 1};
      firstChar[r] = _mm_set1_epi16(static_cast<short>(run.first));
      lastOffset16[r] = _mm_set1_epi16(static_cast<short>(run.length - 1));
      delta16[r] = _mm_set1_epi16(static_cast<short>(run.first - run.byte));
      firstByte[r] = _mm_set1_epi8(static_cast<char>(run.byte));
      lastOffset8[r] = _mm_set1_epi8(static_cast<char>(run.length - 1));
    }
  }
};

// 8 characters as bytes in 16-bit lanes, and which lanes were ASCII or in
// the page's first run; lanes outside both are looked at again one by one.
inline __m128i NarrowLanes(const RunVectors &runs, __m128i v, __m128i &ok) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), zero);
  const __m128i offset = _mm_sub_epi16(v, runs.firstChar[0]);
  const __m128i in = _mm_cmpeq_epi16(_mm_subs_epu16(offset, runs.lastOffset16[0]), zero);
  ok = _mm_or_si128(ascii, in);
  return _mm_sub_epi16(v, _mm_and_si128(in, runs.delta16[0]));
}

// The byte of a character in the page's second run, or -1.
inline int SecondRunByte(const Page &page, char16_t c) {
  const Run &run = page.runs[1];
  const unsigned offset = static_cast<unsigned>(c) - run.first;
  return offset < run.length ? run.byte + static_cast<int>(offset) : -1;
}

// The groups of 128 characters from i on; returns where they end. A group
// is converted into a buffer of its own, and only then are the characters
// outside ASCII and the page's longest run patched in, one by one: prose has
// such a character in most short blocks, and one decision per group instead
// of per block keeps the branch predictable.
constexpr std::size_t kGroup = 128;

template <bool Streaming>
std::size_t NarrowBlocks(Narrowing &narrowing, const char16_t *src, char *dst, std::size_t i,
                         std::size_t n) {
  const RunVectors runs(narrowing.page);
  const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  alignas(16) char group[kGroup];
  for (; i + kGroup <= n; i += kGroup) {
    FetchAhead<Streaming>(src + i);
    FetchAhead<Streaming>(src + i + 32);
    FetchAhead<Streaming>(src + i + 64);
    FetchAhead<Streaming>(src + i + 96);
    const auto *in = reinterpret_cast<const __m128i *>(src + i);
    __m128i any = zero;
    for (int k = 0; k < 16; ++k) {
      any = _mm_or_si128(any, _mm_loadu_si128(in + k));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, nonAscii), zero)) == 0xFFFF) {
      for (int k = 0; k < 8; ++k) {
        Store<Streaming>(dst + i + 16 * k, _mm_packus_epi16(_mm_loadu_si128(in + 2 * k),
                                                            _mm_loadu_si128(in + 2 * k + 1)));
      }
      continue;
    }
    std::uint64_t outside[2] = {0, 0};
    for (int k = 0; k < 8; ++k) {
      __m128i okA, okB;
      const __m128i a = NarrowLanes(runs, _mm_loadu_si128(in + 2 * k), okA);
      const __m128i b = NarrowLanes(runs, _mm_loadu_si128(in + 2 * k + 1), okB);
      _mm_store_si128(reinterpret_cast<__m128i *>(group + 16 * k), _mm_packus_epi16(a, b));
      const std::uint64_t missed =
          ~static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(okA, okB))) & 0xFFFF;
      outside[k / 4] |= missed << (16 * (k % 4));
    }
    for (int half = 0; half < 2; ++half) {
      for (std::uint64_t rest = outside[half]; rest != 0; rest &= rest - 1) {
        const std::size_t lane = 64 * half + static_cast<std::size_t>(__builtin_ctzll(rest));
        const char16_t character = src[i + lane];
        const int runByte = SecondRunByte(narrowing.page, character);
        group[lane] = runByte >= 0 ? static_cast<char>(runByte) : narrowing.One(character);
      }
    }
    for (int k = 0; k < 8; ++k) {
      Store<Streaming>(dst + i + 16 * k,
                       _mm_load_si128(reinterpret_cast<const __m128i *>(group + 16 * k)));
    }
  }
  if constexpr (Streaming) {
    _mm_sfence();
  }
  return i;
}

// The blocks of 16 bytes from i on.
template <bool Streaming>
std::size_t WidenBlocks(const Page &page, const unsigned char *src, char16_t *dst, std::size_t i,
                        std::size_t n) {
  const RunVectors runs(page);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    FetchAhead<Streaming>(src + i);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    __m128i low = _mm_unpacklo_epi8(v, zero);
    __m128i high = _mm_unpackhi_epi8(v, zero);
    if (_mm_movemask_epi8(v) != 0) {
      const __m128i offset = _mm_sub_epi8(v, runs.firstByte[0]);
      const __m128i in = _mm_cmpeq_epi8(_mm_subs_epu8(offset, runs.lastOffset8[0]), zero);
      const unsigned bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-1)), in)));
      if (bits == 0xFFFF) {
        low = _mm_add_epi16(low, _mm_and_si128(_mm_unpacklo_epi8(in, in), runs.delta16[0]));
        high = _mm_add_epi16(high, _mm_and_si128(_mm_unpackhi_epi8(in, in), runs.delta16[0]));
      } else {
        // The table does a block that leaves the first run, into registers:
        // plain stores into a line that is being streamed would cost a read
        // of that line from memory each.
        alignas(16) char16_t block[16];
        WidenSlow(page, src + i, block, 16);
        low = _mm_load_si128(reinterpret_cast<const __m128i *>(block));
        high = _mm_load_si128(reinterpret_cast<const __m128i *>(block + 8));
      }
    }
    Store<Streaming>(dst + i, low);
    Store<Streaming>(dst + i + 8, high);
  }
  if constexpr (Streaming) {
    _mm_sfence();
  }
  return i;
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KERNEL32_HAVE_AVX2 1
// The same blocks with 256-bit vectors, on processors that have AVX2 (asked
// once): twice the characters per instruction, for the text that is neither
// ASCII nor a pure copy.
// (Every processor with AVX2 has POPCNT, which the blocks count lanes with.)
#define KERNEL32_AVX2 __attribute__((target("avx2,popcnt")))

// TESSEL_KERNEL32_SSE2_ONLY=1 keeps to the SSE2 blocks, so that the tests can
// check those on a processor that has AVX2 too.
bool HaveAvx2() {
  static const bool kHave = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                            !std::getenv("TESSEL_KERNEL32_SSE2_ONLY");
  return kHave;
}

struct RunVectors256 {
  __m256i firstChar, lastOffset16, delta16, firstByte, lastOffset8;

  KERNEL32_AVX2 explicit RunVectors256(const Page &page) {
    const Run run = page.runs[0].length > 0 ? page.runs[0] : Run{0, 0, 1};
    firstChar = _mm256_set1_epi16(static_cast<short>(run.first));
    lastOffset16 = _mm256_set1_epi16(static_cast<short>(run.length - 1));
    delta16 = _mm256_set1_epi16(static_cast<short>(run.first - run.byte));
    firstByte = _mm256_set1_epi8(static_cast<char>(run.byte));
    lastOffset8 = _mm256_set1_epi8(static_cast<char>(run.length - 1));
  }
};

KERNEL32_AVX2 inline __m256i NarrowLanes256(const RunVectors256 &runs, __m256i v, __m256i &ok) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ascii = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, _mm256_set1_epi16(0x7F)), zero);
  const __m256i offset = _mm256_sub_epi16(v, runs.firstChar);
  const __m256i in = _mm256_cmpeq_epi16(_mm256_subs_epu16(offset, runs.lastOffset16), zero);
  ok = _mm256_or_si256(ascii, in);
  return _mm256_sub_epi16(v, _mm256_and_si256(in, runs.delta16));
}

// Two vectors of 16-bit lanes as 32 bytes in order (the packing works per half).
KERNEL32_AVX2 inline __m256i PackInOrder(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

template <bool Streaming> KERNEL32_AVX2 inline void Store256(void *dst, __m256i value) {
  auto *out = static_cast<char *>(dst);
  Store<Streaming>(out, _mm256_castsi256_si128(value));
  Store<Streaming>(out + 16, _mm256_extracti128_si256(value, 1));
}

// 0xFF at one place: 32 bytes of it read from 64 - lane on have their 0xFF
// at that lane of a group of 64, in the first or the second half.
alignas(64) constexpr unsigned char kOneLane[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};

constexpr std::size_t kGroup256 = 64;

// More characters than this outside the run in 32: the block goes through the
// shuffled table instead of lane by lane (4 measured best for Czech, Greek,
// Arabic, German and Russian prose together).
constexpr int kMostPatchedLanes = 4;

// The same for 16-bit lanes: 16 of them read from 32 - lane on.
alignas(64) constexpr std::uint16_t kOneWideLane[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF};

// The page's bytes of the general punctuation U+2010 to U+202F (dashes,
// quotation marks, daggers, the bullet, the ellipsis): after ASCII and the
// page's run, what prose holds most often. Looked up 32 at a time by
// shuffles, in groups that hold any.
constexpr char16_t kPunctuationFirst = 0x2010;

struct Punctuation256 {
  bool held = false;
  __m256i firstHalf, secondHalf;

  KERNEL32_AVX2 explicit Punctuation256(const Page &page) {
    alignas(16) unsigned char bytes[32] = {};
    for (int k = 0; k < 32; ++k) {
      const int byte = ExactByte(page, static_cast<char16_t>(kPunctuationFirst + k));
      bytes[k] = byte > 0 ? static_cast<unsigned char>(byte) : 0;
      held = held || byte > 0;
    }
    firstHalf =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(bytes)));
    secondHalf =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(bytes + 16)));
  }
};

// Where 16 characters stand in the punctuation, 0x80 for those outside it.
KERNEL32_AVX2 inline __m256i PunctuationIndex(__m256i v, __m256i &inside) {
  const __m256i offset =
      _mm256_sub_epi16(v, _mm256_set1_epi16(static_cast<short>(kPunctuationFirst)));
  inside =
      _mm256_cmpeq_epi16(_mm256_subs_epu16(offset, _mm256_set1_epi16(31)), _mm256_setzero_si256());
  return _mm256_blendv_epi8(_mm256_set1_epi16(0x80), offset, inside);
}

// bytes (32 characters, a and b) with the punctuation the page holds put in;
// notFound marks the lanes left as they were.
//
// The blend selects on the compare itself, never on its complement: g++ 12
// with AVX-512 BW and VL (-march=x86-64-v4, or native on such a processor)
// miscompiles _mm256_blendv_epi8(a, b, ~mask) when the complement has another
// use (here its movemask). Combine turns the blend into a masked merge on
// "~mask < 0", and the splitters of that merge give back vpblendvb on mask
// without swapping a and b, so every lane took the wrong side: the text came
// out as 0x00 and 0xFF from the first punctuation mark on.
KERNEL32_AVX2 inline __m256i PutPunctuation(const Punctuation256 &punctuation, __m256i bytes,
                                            __m256i indexA, __m256i indexB, __m256i &notFound) {
  const __m256i index = _mm256_permute4x64_epi64(_mm256_packus_epi16(indexA, indexB), 0xD8);
  const __m256i low = _mm256_shuffle_epi8(punctuation.firstHalf, index);
  const __m256i high = _mm256_shuffle_epi8(punctuation.secondHalf, index);
  const __m256i byte =
      _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15)));
  notFound = _mm256_cmpeq_epi8(byte, _mm256_setzero_si256());
  return _mm256_blendv_epi8(byte, bytes, notFound);
}

// The 32 lanes of two masks of 16-bit lanes that are not set, as bits in order.
KERNEL32_AVX2 inline std::uint64_t MissedLanes(__m256i a, __m256i b) {
  const __m256i both = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
  return ~static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(both))) &
         0xFFFFFFFFu;
}

// More characters than this outside ASCII, the run and the punctuation in a
// group of 64: the group goes through the byte tables of their blocks.
constexpr int kMostNarrowedLanes = 10;

// The byte tables of a page's blocks as shuffles: 16 rows of 16 bytes (0 where
// the page lacks the character), each row in both halves of a register, made
// when a conversion first needs each.
struct ShuffledBytes256 {
  alignas(32) std::uint8_t rows[kMaxBlocks][16][32];
  unsigned made = 0;

  const std::uint8_t (*Of(const Page &page, int block))[32] {
    if ((made & (1u << block)) == 0) {
      for (int low = 0; low < 256; ++low) {
        const int byte = page.bytes[block][low];
        const auto entry = static_cast<std::uint8_t>(byte > 0 ? byte : 0);
        rows[block][low >> 4][low & 15] = entry;
        rows[block][low >> 4][16 + (low & 15)] = entry;
      }
      made |= 1u << block;
    }
    return rows[block];
  }
};

// The bytes of 32 characters of one block, from their low bytes.
KERNEL32_AVX2 inline __m256i LookUpBytes(const std::uint8_t (*rows)[32], __m256i low) {
  const __m256i column = _mm256_and_si256(low, _mm256_set1_epi8(0x0F));
  const __m256i row = _mm256_and_si256(_mm256_srli_epi16(low, 4), _mm256_set1_epi8(0x0F));
  __m256i found = _mm256_setzero_si256();
  for (int r = 0; r < 16; ++r) {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i *>(rows[r]));
    found = _mm256_blendv_epi8(found, _mm256_shuffle_epi8(table, column),
                               _mm256_cmpeq_epi8(row, _mm256_set1_epi8(static_cast<char>(r))));
  }
  return found;
}

// The lanes of rest that are not in ASCII, the run or the punctuation, through
// the byte tables of their blocks (a table gives every character of its block
// its exact byte, so the lanes already done may be done again); returns the
// lanes left for one by one: characters the page lacks.
KERNEL32_AVX2 inline std::uint64_t PutFromTables(const Page &page, ShuffledBytes256 &tables,
                                                 const char16_t *src, const __m256i v[4],
                                                 std::uint64_t rest, __m256i &first,
                                                 __m256i &second) {
  const __m256i byteMask = _mm256_set1_epi16(0xFF);
  const __m256i lowFirst =
      PackInOrder(_mm256_and_si256(v[0], byteMask), _mm256_and_si256(v[1], byteMask));
  const __m256i lowSecond =
      PackInOrder(_mm256_and_si256(v[2], byteMask), _mm256_and_si256(v[3], byteMask));
  const __m256i highFirst = PackInOrder(_mm256_srli_epi16(v[0], 8), _mm256_srli_epi16(v[1], 8));
  const __m256i highSecond = PackInOrder(_mm256_srli_epi16(v[2], 8), _mm256_srli_epi16(v[3], 8));
  std::uint64_t oneByOne = 0;
  while (rest != 0) {
    const char16_t c = src[__builtin_ctzll(rest)];
    const __m256i high = _mm256_set1_epi8(static_cast<char>(c >> 8));
    const __m256i inFirst = _mm256_cmpeq_epi8(highFirst, high);
    const __m256i inSecond = _mm256_cmpeq_epi8(highSecond, high);
    const std::uint64_t same =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(inSecond)))
             << 32 |
         static_cast<std::uint32_t>(_mm256_movemask_epi8(inFirst))) &
        rest;
    rest &= ~same;
    const int block = page.blockOf[c >> 8];
    if (block == 0) {
      oneByOne |= same;
      continue;
    }
    const auto *rows = tables.Of(page, block - 1);
    const __m256i foundFirst = LookUpBytes(rows, lowFirst);
    const __m256i foundSecond = LookUpBytes(rows, lowSecond);
    first = _mm256_blendv_epi8(first, foundFirst, inFirst);
    second = _mm256_blendv_epi8(second, foundSecond, inSecond);
    const __m256i zero = _mm256_setzero_si256();
    oneByOne |=
        (static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(foundSecond, zero))))
             << 32 |
         static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(foundFirst, zero)))) &
        same;
  }
  return oneByOne;
}

template <bool Streaming>
KERNEL32_AVX2 std::size_t NarrowBlocks256(Narrowing &narrowing, const char16_t *src, char *dst,
                                          std::size_t i, std::size_t n) {
  const RunVectors256 runs(narrowing.page);
  const Punctuation256 punctuation(narrowing.page);
  ShuffledBytes256 tables;
  const __m256i nonAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  for (; i + kGroup256 <= n; i += kGroup256) {
    FetchAhead<Streaming>(src + i);
    FetchAhead<Streaming>(src + i + 32);
    const auto *in = reinterpret_cast<const __m256i *>(src + i);
    const __m256i v0 = _mm256_loadu_si256(in), v1 = _mm256_loadu_si256(in + 1);
    const __m256i v2 = _mm256_loadu_si256(in + 2), v3 = _mm256_loadu_si256(in + 3);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
    if (_mm256_testz_si256(any, nonAscii)) {
      Store256<Streaming>(dst + i, PackInOrder(v0, v1));
      Store256<Streaming>(dst + i + 32, PackInOrder(v2, v3));
      continue;
    }
    __m256i ok0, ok1, ok2, ok3;
    const __m256i a0 = NarrowLanes256(runs, v0, ok0), a1 = NarrowLanes256(runs, v1, ok1);
    const __m256i a2 = NarrowLanes256(runs, v2, ok2), a3 = NarrowLanes256(runs, v3, ok3);
    __m256i low = PackInOrder(a0, a1), high = PackInOrder(a2, a3);
    std::uint64_t rest = MissedLanes(ok0, ok1) | MissedLanes(ok2, ok3) << 32;
    if (rest != 0 && punctuation.held) {
      __m256i in0, in1, in2, in3;
      const __m256i x0 = PunctuationIndex(v0, in0), x1 = PunctuationIndex(v1, in1);
      const __m256i x2 = PunctuationIndex(v2, in2), x3 = PunctuationIndex(v3, in3);
      const __m256i inside = _mm256_or_si256(_mm256_or_si256(in0, in1), _mm256_or_si256(in2, in3));
      if (!_mm256_testz_si256(inside, inside)) {
        __m256i notFoundLow, notFoundHigh;
        low = PutPunctuation(punctuation, low, x0, x1, notFoundLow);
        high = PutPunctuation(punctuation, high, x2, x3, notFoundHigh);
        rest &= static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm256_movemask_epi8(notFoundLow))) |
                static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm256_movemask_epi8(notFoundHigh)))
                    << 32;
      }
    }
    // The others go into their lanes in registers: no store for a load to wait on.
    __m256i first = low, second = high;
    if (__builtin_expect(__builtin_popcountll(rest) > kMostNarrowedLanes, 0)) {
      const __m256i v[4] = {v0, v1, v2, v3};
      rest = PutFromTables(narrowing.page, tables, src + i, v, rest, first, second);
    }
    for (; rest != 0; rest &= rest - 1) {
      const std::size_t lane = static_cast<std::size_t>(__builtin_ctzll(rest));
      const char16_t character = src[i + lane];
      const int exact = ExactByte(narrowing.page, character);
      const __m256i byte =
          _mm256_set1_epi8(exact >= 0 ? static_cast<char>(exact) : narrowing.One(character));
      const unsigned char *mask = kOneLane + 64 - lane;
      first = _mm256_blendv_epi8(first, byte,
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask)));
      second = _mm256_blendv_epi8(second, byte,
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask + 32)));
    }
    Store256<Streaming>(dst + i, first);
    Store256<Streaming>(dst + i + 32, second);
  }
  if constexpr (Streaming) {
    _mm_sfence();
  }
  return i;
}

// The upper half of a page's table (bytes 0x80 to 0xFF) as shuffles of 16
// entries: for each row of 16 bytes, the low and the high byte of their
// characters. 32 bytes are looked up with 16 shuffles and 16 blends, whatever
// the page and however many of them leave its run.
struct UpperTable256 {
  __m256i low[8], high[8];

  KERNEL32_AVX2 explicit UpperTable256(const Page &page) {
    for (int row = 0; row < 8; ++row) {
      alignas(16) unsigned char lowBytes[16], highBytes[16];
      for (int column = 0; column < 16; ++column) {
        const char16_t c = page.characters[0x80 + 16 * row + column];
        lowBytes[column] = static_cast<unsigned char>(c & 0xFF);
        highBytes[column] = static_cast<unsigned char>(c >> 8);
      }
      low[row] =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(lowBytes)));
      high[row] =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(highBytes)));
    }
  }

  // The characters of 32 bytes, the first 16 and the last 16.
  KERNEL32_AVX2 void LookUp(__m256i v, __m256i &first, __m256i &second) const {
    const __m256i column = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    const __m256i row = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
    __m256i lowBytes = v, highBytes = _mm256_setzero_si256();
    for (int r = 0; r < 8; ++r) {
      const __m256i here = _mm256_cmpeq_epi8(row, _mm256_set1_epi8(static_cast<char>(8 + r)));
      lowBytes = _mm256_blendv_epi8(lowBytes, _mm256_shuffle_epi8(low[r], column), here);
      highBytes = _mm256_blendv_epi8(highBytes, _mm256_shuffle_epi8(high[r], column), here);
    }
    const __m256i a = _mm256_unpacklo_epi8(lowBytes, highBytes);
    const __m256i b = _mm256_unpackhi_epi8(lowBytes, highBytes);
    first = _mm256_permute2x128_si256(a, b, 0x20);
    second = _mm256_permute2x128_si256(a, b, 0x31);
  }
};

// Shifted: the run's characters are not its bytes' own numbers (in 1252 they
// are, and the addition is left out).
template <bool Streaming, bool Shifted>
KERNEL32_AVX2 std::size_t WidenBlocks256(const Page &page, const unsigned char *src, char16_t *dst,
                                         std::size_t i, std::size_t n) {
  const RunVectors256 runs(page);
  const UpperTable256 table(page);
  const __m256i zero = _mm256_setzero_si256();
  for (; i + 32 <= n; i += 32) {
    FetchAhead<Streaming>(src + i);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
    __m256i low = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    __m256i high = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    if (_mm256_movemask_epi8(v) != 0) {
      const __m256i offset = _mm256_sub_epi8(v, runs.firstByte);
      const __m256i in = _mm256_cmpeq_epi8(_mm256_subs_epu8(offset, runs.lastOffset8), zero);
      const __m256i ok = _mm256_or_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-1)), in);
      if constexpr (Shifted) {
        low = _mm256_add_epi16(
            low, _mm256_and_si256(_mm256_cvtepi8_epi16(_mm256_castsi256_si128(in)), runs.delta16));
        high = _mm256_add_epi16(
            high,
            _mm256_and_si256(_mm256_cvtepi8_epi16(_mm256_extracti128_si256(in, 1)), runs.delta16));
      }
      std::uint32_t rest = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(ok));
      if (__builtin_popcount(rest) > kMostPatchedLanes) {
        // Text made of such characters goes through the shuffled table.
        table.LookUp(v, low, high);
        Store256<Streaming>(dst + i, low);
        Store256<Streaming>(dst + i + 16, high);
        continue;
      }
      for (; rest != 0; rest &= rest - 1) {
        const int lane = __builtin_ctz(rest);
        const __m256i character =
            _mm256_set1_epi16(static_cast<short>(page.characters[src[i + lane]]));
        const std::uint16_t *mask = kOneWideLane + 32 - lane;
        low = _mm256_blendv_epi8(low, character,
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask)));
        high = _mm256_blendv_epi8(high, character,
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mask + 16)));
      }
    }
    Store256<Streaming>(dst + i, low);
    Store256<Streaming>(dst + i + 16, high);
  }
  if constexpr (Streaming) {
    _mm_sfence();
  }
  return i;
}
#endif
#endif

#if defined(KERNEL32_HAVE_AVX2)
// The page as the 512-bit blocks read it.
static_assert(kMaxBlocks <= detail::kMaxAvx512Blocks, "the 512-bit blocks hold every byte table");

detail::Avx512Page Avx512View(const Page &page) {
  return {page.characters,    page.blockOf,      page.bytes,         kMaxBlocks,
          page.runs[0].first, page.runs[0].byte, page.runs[0].length};
}

char NarrowOneOf(void *narrowing, char16_t c) {
  return static_cast<Narrowing *>(narrowing)->One(c);
}
#endif

// Converts n characters.
void Narrow(Narrowing &narrowing, const char16_t *src, char *dst, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const std::size_t head = StreamingHead(dst, 1, n);
#if defined(KERNEL32_HAVE_AVX2)
  if (detail::HaveAvx512Narrowing()) {
    const std::size_t head512 = StreamingHead(dst, 1, n, detail::kAvx512StreamAlign);
    const std::size_t from = head512 < n ? head512 : 0;
    narrowing.Slow(src, dst, from);
    i = detail::NarrowBlocks512(Avx512View(narrowing.page), NarrowOneOf, &narrowing, src, dst, from,
                                n, head512 < n);
    narrowing.Slow(src + i, dst + i, n - i);
    return;
  }
  if (HaveAvx2()) {
    if (head < n) {
      narrowing.Slow(src, dst, head);
      i = NarrowBlocks256<true>(narrowing, src, dst, head, n);
    } else {
      i = NarrowBlocks256<false>(narrowing, src, dst, 0, n);
    }
    narrowing.Slow(src + i, dst + i, n - i);
    return;
  }
#endif
  if (head < n) {
    narrowing.Slow(src, dst, head);
    i = NarrowBlocks<true>(narrowing, src, dst, head, n);
  } else {
    i = NarrowBlocks<false>(narrowing, src, dst, 0, n);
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
      narrowing.Slow(src + i, dst + i, 32);
    }
  }
#endif
  narrowing.Slow(src + i, dst + i, n - i);
}

// Converts n bytes.
void Widen(const Page &page, const unsigned char *src, char16_t *dst, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const std::size_t head = StreamingHead(dst, sizeof(char16_t), n);
#if defined(KERNEL32_HAVE_AVX2)
  if (detail::HaveAvx512Widening()) {
    const std::size_t head512 = StreamingHead(dst, sizeof(char16_t), n, detail::kAvx512StreamAlign);
    const std::size_t from = head512 < n ? head512 : 0;
    WidenSlow(page, src, dst, from);
    i = detail::WidenBlocks512(Avx512View(page), src, dst, from, n, head512 < n);
    WidenSlow(page, src + i, dst + i, n - i);
    return;
  }
  if (HaveAvx2()) {
    if (head < n) {
      WidenSlow(page, src, dst, head);
      i = page.runs[0].first != page.runs[0].byte
              ? WidenBlocks256<true, true>(page, src, dst, head, n)
              : WidenBlocks256<true, false>(page, src, dst, head, n);
    } else {
      i = page.runs[0].first != page.runs[0].byte
              ? WidenBlocks256<false, true>(page, src, dst, 0, n)
              : WidenBlocks256<false, false>(page, src, dst, 0, n);
    }
    WidenSlow(page, src + i, dst + i, n - i);
    return;
  }
#endif
  if (head < n) {
    WidenSlow(page, src, dst, head);
    i = WidenBlocks<true>(page, src, dst, head, n);
  } else {
    i = WidenBlocks<false>(page, src, dst, 0, n);
  }
#endif
  WidenSlow(page, src + i, dst + i, n - i);
}

constexpr DWORD kNarrowFlags = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                               WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
constexpr DWORD kWidenFlags =
    MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;

// WC_COMPOSITECHECK: a base and the mark after it go as the character they
// compose into when the page has a byte for that one; otherwise
// WC_DEFAULTCHAR writes the default for both, WC_DISCARDNS the base alone,
// and else each goes on its own. Writes at most capacity bytes (none when dst
// is null) and returns how many the whole text takes; full is set when the
// text did not fit.
std::size_t NarrowComposing(Narrowing &narrowing, DWORD flags, const char16_t *src, std::size_t n,
                            char *dst, std::size_t capacity, bool &full) {
  std::size_t count = 0;
  const auto put = [&](char byte) {
    if (dst && count == capacity) {
      full = true;
      return false;
    }
    if (dst) {
      dst[count] = byte;
    }
    ++count;
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t composite = i + 1 < n ? Composed(src[i], src[i + 1]) : char16_t{0};
    if (composite != 0) {
      const int byte = narrowing.ByteOf(composite);
      if (byte >= 0 || (flags & (WC_DEFAULTCHAR | WC_DISCARDNS)) != 0) {
        char out = 0;
        if (byte >= 0) {
          out = static_cast<char>(byte);
        } else if ((flags & WC_DEFAULTCHAR) != 0) {
          out = narrowing.fallback;
          narrowing.used = true;
        } else {
          out = narrowing.One(src[i]);
        }
        if (!put(out)) {
          return count;
        }
        ++i;
        continue;
      }
    }
    if (!put(narrowing.One(src[i]))) {
      return count;
    }
  }
  return count;
}

// MB_COMPOSITE: a byte that stands for a letter with marks widens to the base
// and the marks. Writes at most capacity characters (none when dst is null),
// never part of a letter's, and returns how many the whole text takes; full is
// set when it did not fit.
std::size_t WidenDecomposing(const Page &page, const unsigned char *src, std::size_t n,
                             char16_t *dst, std::size_t capacity, bool &full) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t *parts = DecompositionOf(page, src[i]);
    const char16_t one[3] = {page.characters[src[i]], 0, 0};
    if (!parts) {
      parts = one;
    }
    std::size_t size = 1;
    while (size < 3 && parts[size] != 0) {
      ++size;
    }
    // A character goes whole or not at all.
    if (dst && capacity - count < size) {
      full = true;
      return count;
    }
    if (dst) {
      std::copy(parts, parts + size, dst + count);
    }
    count += size;
  }
  return count;
}

// What the platform makes of a negative length: the text up to and including
// its terminating NUL.
template <typename Char> std::size_t LengthOf(const Char *text, int length) {
  if (length >= 0) {
    return static_cast<std::size_t>(length);
  }
  std::size_t n = 0;
  while (text[n] != 0) {
    ++n;
  }
  return n + 1;
}

} // namespace

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  const Page *page = FindPage(CodePage);
  if (!page || !lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~kNarrowFlags) != 0) {
    detail::SetError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const std::size_t length = LengthOf(lpWideCharStr, cchWideChar);
  Narrowing narrowing{*page, (dwFlags & WC_NO_BEST_FIT_CHARS) == 0,
                      lpDefaultChar ? lpDefaultChar[0] : '?'};
  const auto usedDefault = [&] {
    if (lpUsedDefaultChar) {
      *lpUsedDefaultChar = narrowing.used;
    }
  };
  if ((dwFlags & WC_COMPOSITECHECK) != 0) {
    bool full = false;
    const std::size_t count = NarrowComposing(narrowing, dwFlags, lpWideCharStr, length,
                                              cbMultiByte == 0 ? nullptr : lpMultiByteStr,
                                              static_cast<std::size_t>(cbMultiByte), full);
    usedDefault();
    if (full) {
      detail::SetError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    return static_cast<int>(count);
  }
  if (cbMultiByte == 0) {
    if (lpUsedDefaultChar) {
      for (std::size_t i = 0; i < length && !narrowing.used; ++i) {
        narrowing.One(lpWideCharStr[i]);
      }
    }
    usedDefault();
    return static_cast<int>(length);
  }
  if (static_cast<std::size_t>(cbMultiByte) < length) {
    // What fits is written all the same, and "used default" tells of it.
    Narrow(narrowing, lpWideCharStr, lpMultiByteStr, static_cast<std::size_t>(cbMultiByte));
    usedDefault();
    detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  Narrow(narrowing, lpWideCharStr, lpMultiByteStr, length);
  usedDefault();
  return static_cast<int>(length);
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  const Page *page = FindPage(CodePage);
  if (!page || !lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((dwFlags & ~kWidenFlags) != 0) {
    detail::SetError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(lpMultiByteStr);
  const std::size_t length = LengthOf(lpMultiByteStr, cbMultiByte);
  if ((dwFlags & MB_ERR_INVALID_CHARS) != 0) {
    for (std::size_t i = 0; i < length; ++i) {
      if (IsUndefinedByte(*page, bytes[i])) {
        detail::SetError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
    }
  }
  if ((dwFlags & MB_COMPOSITE) != 0) {
    bool full = false;
    const std::size_t count =
        WidenDecomposing(*page, bytes, length, cchWideChar == 0 ? nullptr : lpWideCharStr,
                         static_cast<std::size_t>(cchWideChar), full);
    if (full) {
      detail::SetError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    return static_cast<int>(count);
  }
  if (cchWideChar == 0) {
    return static_cast<int>(length);
  }
  if (static_cast<std::size_t>(cchWideChar) < length) {
    // What fits is written all the same.
    Widen(*page, bytes, lpWideCharStr, static_cast<std::size_t>(cchWideChar));
    detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  Widen(*page, bytes, lpWideCharStr, length);
  return static_cast<int>(length);
}

} // namespace kernel32
