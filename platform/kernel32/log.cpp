// SPDX-License-Identifier: MIT
#include "platform/kernel32/detail/log.h"

#include <cstdarg>
#include <cstdio>

namespace kernel32::detail {

void LogWarning(const char *format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // One write per line, so lines of several threads do not interleave.
  std::fprintf(stderr, "tessel.kernel32: %s\n", text);
}

} // namespace kernel32::detail
