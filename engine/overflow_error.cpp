// SPDX-License-Identifier: MIT
#include "engine/overflow_error.h"

#include <limits>
#include <string>

namespace engine {

std::int32_t ScaledSize(std::int32_t units, std::int32_t bytesPerUnit, const char *property) {
  const std::int64_t bytes = std::int64_t{units} * bytesPerUnit;
  if (bytes < std::numeric_limits<std::int32_t>::min() ||
      bytes > std::numeric_limits<std::int32_t>::max()) {
    throw OverflowError(std::string("Overflow: ") + property + " does not fit in 32 bits");
  }
  return static_cast<std::int32_t>(bytes);
}

} // namespace engine
