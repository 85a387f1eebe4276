// SPDX-License-Identifier: MIT
// What the tests read about another process from /proc.
#pragma once

#include <sys/types.h>

namespace test_support {

/// Resident kilobytes (VmRSS), -1 when the process cannot be read.
long ResidentKilobytes(pid_t pid);

/// Open descriptors of the process.
long OpenDescriptors(pid_t pid);

/// Ended: gone, dead, or a zombie that its parent has not collected yet.
bool ProcessEnded(pid_t pid);

} // namespace test_support
