// SPDX-License-Identifier: MIT
// Resident set sizes, for the memory figures.
#pragma once

#include <QString>
#include <sys/types.h>

namespace bench {

/// VmRSS of a process in KiB, or -1 when it cannot be read.
long ResidentKilobytes(pid_t pid);
/// The process that owns a bus name on the session bus, or -1.
pid_t OwnerOfBusName(const QString &name);

} // namespace bench
