// SPDX-License-Identifier: MIT
#include "reader/display_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace reader {

// Most of a text has neither NUL nor CR, so it is looked at in blocks that the
// compiler tests in vector registers, and a block without either stays where
// it is (or moves down by the CRs dropped before it).
void MakeDisplayText(std::u16string &text) {
  constexpr std::size_t kBlock = 32;
  const std::size_t size = text.size();
  char16_t *const data = text.data();
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= kBlock) {
      // A 16-bit mask rather than a bool, or the loop is not vectorized.
      std::uint16_t special = 0;
      for (std::size_t k = 0; k < kBlock; ++k) {
        special |= ((data[i + k] == u'\0') | (data[i + k] == u'\r')) ? 0xFFFF : 0;
      }
      if (special == 0) {
        if (kept != i) {
          std::memmove(data + kept, data + i, kBlock * sizeof(char16_t));
        }
        kept += kBlock;
        i += kBlock;
        continue;
      }
    }
    for (const std::size_t end = std::min(size, i + kBlock); i < end; ++i) {
      const char16_t c = data[i];
      if (c != u'\r' || i + 1 == size || data[i + 1] != u'\n') {
        data[kept++] = c == u'\0' ? u' ' : c;
      }
    }
  }
  text.resize(kept);
  text.insert(text.begin(), u'"');
  text.push_back(u'"');
}

} // namespace reader
