// SPDX-License-Identifier: MIT
// The reader as the server of its own class: its CreateMemoryMappedFile is a
// creatable class of the type library TesselClient, which the reader registers
// with the session bus when asked to (tessel_reader --register) and removes
// again (--unregister). Every running reader serves the class while no other
// reader does.
#pragma once

#include "platform/automation/class_id.h"

#include <QStringList>
#include <memory>

namespace automation {
class ClassServer;
}

namespace reader {

/// Class identifier of TesselClient.CreateMemoryMappedFile.
inline constexpr automation::ClassId kTesselClientClass{
    "org.tessel.TesselClient",
    "/org/tessel/TesselClient/CreateMemoryMappedFile",
    "org.tessel.TesselClient.CreateMemoryMappedFile",
};

/// Serves the class on the session bus for as long as the returned server
/// lives; null when another reader serves it already (then servedElsewhere,
/// when given, is set) or there is no bus.
std::unique_ptr<automation::ClassServer> ServeTesselClient(bool *servedElsewhere = nullptr);

/// Runs the command-line request (--register or --unregister) and returns the
/// program's exit status: 0 when done, 1 when it failed, 2 for an unknown
/// request. What happened is written to standard error.
int RunRegistrationCommand(const QStringList &args);

} // namespace reader
