// SPDX-License-Identifier: MIT
// One generator for the whole program, never seeded explicitly, so that the
// pauses follow the same sequence in every run.
#include "platform/automation/retry_pause.h"

#include <cmath>
#include <limits>
#include <random>

namespace automation {

int retryYieldCountFor(double r) {
  // nearbyint rounds in the default mode, to nearest with ties to even.
  return static_cast<int>(std::nearbyint(2000.0 * r));
}

int nextRetryYieldCount() {
  static std::mt19937 generator;
  double r = std::generate_canonical<double, std::numeric_limits<double>::digits>(generator);
  if (r >= 1.0) {
    // Some library versions can return exactly 1; the interval is half-open.
    r = std::nextafter(1.0, 0.0);
  }
  return retryYieldCountFor(r);
}

} // namespace automation
