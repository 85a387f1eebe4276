// SPDX-License-Identifier: MIT
// The second process of the mapping benchmarks: a helper that opens a name on
// request, so the cost of a second party opening and mapping it is timed
// across a real process boundary.
#pragma once

#include "bench/mapping_cycle.h"

#include <string>
#include <sys/types.h>

namespace bench {

/// A running tessel_bench_opener, asked one request at a time over pipes.
class OpenerProcess {
public:
  /// Starts the helper; valid() tells whether that worked.
  explicit OpenerProcess(const char *executable);
  /// Closes its input, which ends it, and waits for it.
  ~OpenerProcess();
  OpenerProcess(const OpenerProcess &) = delete;
  OpenerProcess &operator=(const OpenerProcess &) = delete;

  bool Valid() const { return pid_ > 0; }
  /// Has the helper run OpenCycle(kind, name) and waits for its answer.
  bool Open(MappingKind kind, const std::string &name);

private:
  pid_t pid_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
};

} // namespace bench
