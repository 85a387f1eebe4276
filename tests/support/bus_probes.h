// SPDX-License-Identifier: MIT
// What the tests ask the private session bus about the relay and other names.
#pragma once

#include <QString>
#include <sys/types.h>

namespace test_support {

/// The relay's well-known bus name.
QString RelayBusName();

/// Whether a connection owns the name on the session bus.
bool NameHasOwner(const QString &name);

/// Whether the relay runs (its bus name has an owner).
bool RelayRunning();

/// The relay's process id, 0 when none runs.
pid_t RelayPid();

} // namespace test_support
