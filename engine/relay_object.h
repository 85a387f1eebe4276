// SPDX-License-Identifier: MIT
// The writer's one link to the relay.
//
// Every CreateMemoryMappedFile of the program sends its notifications through
// the same reference, so it belongs to the program, not to an engine object.
#pragma once

#include "platform/automation/object.h"

namespace engine {

// The program's reference to its TesselMessages object of the relay; empty
// until OpenSendData succeeds and again after CloseSendData. It is never
// destroyed: whatever it still holds at exit goes with the process.
automation::Object &RelayObject();

} // namespace engine
