// SPDX-License-Identifier: MIT
// The limit of a code page conversion: the same bytes moved with no lookup at
// all. A narrowing reads two bytes a character and writes one; a widening
// reads one and writes two. These kernels do exactly that (the low byte of
// each character, each byte zero-extended), with the widest vectors the
// processor has (AVX-512 BW, else AVX2) and, like the layer, stores around the
// cache for outputs of a megabyte and more, so a conversion is judged as a
// fraction of what the machine can do for its data movement.
#pragma once

#include <cstddef>

namespace bench {

// "AVX-512", "AVX2" or "SSE2": the kernels this processor runs.
const char *LimitKernelKind();

void NarrowLimit(const char16_t *src, char *dst, std::size_t n);
void WidenLimit(const unsigned char *src, char16_t *dst, std::size_t n);

} // namespace bench
