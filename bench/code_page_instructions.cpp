// SPDX-License-Identifier: MIT
// One conversion of 1 MiB of a page's prose (a megabyte of output or more, so
// the blocks stream as they do at 16 MiB), or its limit kernel, for counting
// instructions where the machine has no counters of its own:
//
//   valgrind --tool=callgrind --toggle-collect='kernel32::WideCharToMultiByte*'
//     tessel_bench_code_page_instructions narrow german
//
// (MultiByteToWideChar for widen, bench::NarrowLimit or bench::WidenLimit for
// the limit kernels). It prints the characters converted, so that the count
// can be given per 32 characters. TESSEL_KERNEL32_SSE2_ONLY and
// TESSEL_KERNEL32_AVX2_ONLY pick the narrower blocks as in the tests.
#include "bench/limit_kernels.h"
#include "bench/page_prose.h"
#include "platform/kernel32/kernel32.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s narrow|widen|narrow_limit|widen_limit TEXT\n", argv[0]);
    return 2;
  }
  const std::string movement = argv[1];
  for (const bench::PageProse &prose : bench::kPageProse) {
    if (std::strcmp(prose.name, argv[2]) != 0) {
      continue;
    }
    const std::u16string text = bench::PageText(prose, std::size_t{1} << 20);
    const int length = static_cast<int>(text.size());
    std::string bytes(text.size(), '\0');
    std::u16string wide(text.size(), u'\0');
    if (movement.rfind("widen", 0) == 0) {
      // The text's bytes (not counted: only the call named is).
      kernel32::WideCharToMultiByte(prose.page, 0, text.data(), length, bytes.data(), length,
                                    nullptr, nullptr);
    }
    if (movement == "narrow") {
      kernel32::WideCharToMultiByte(prose.page, 0, text.data(), length, bytes.data(), length,
                                    nullptr, nullptr);
    } else if (movement == "widen") {
      kernel32::MultiByteToWideChar(prose.page, 0, bytes.data(), length, wide.data(), length);
    } else if (movement == "narrow_limit") {
      bench::NarrowLimit(text.data(), bytes.data(), text.size());
    } else if (movement == "widen_limit") {
      bench::WidenLimit(reinterpret_cast<const unsigned char *>(bytes.data()), wide.data(),
                        text.size());
    } else {
      std::fprintf(stderr, "unknown movement %s\n", argv[1]);
      return 2;
    }
    std::printf("%s %s (%u): %d characters\n", argv[1], prose.name, prose.page, length);
    return 0;
  }
  std::fprintf(stderr, "unknown text %s\n", argv[2]);
  return 2;
}
