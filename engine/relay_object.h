// SPDX-License-Identifier: MIT
// The writer's one link to the relay.
//
// Every CreateMemoryMappedFile of the program sends its notifications through
// the same reference, so it belongs to the program, not to an engine object;
// so does what the last send came to, which the window reads after an
// operation that sends on its own (a write's announcement).
#pragma once

#include "platform/automation/object.h"

#include <cstdint>
#include <string>

namespace engine {

// The program's reference to its TesselMessages object of the relay; empty
// until OpenSendData succeeds and again after CloseSendData. It is never
// destroyed: whatever it still holds at exit goes with the process.
automation::Object &RelayObject();

// What one SendDataMsgServer came to.
struct SendOutcome {
  // Counts the sends of the program, so that a caller can tell whether an
  // operation sent anything.
  std::uint64_t sendNumber = 0;
  bool delivered = false;
  // Why not, as SendDataMsgServer's xstrErr; empty when delivered.
  std::u16string failure;
  // The automation error number of the failure; 0 when delivered or when
  // there was no link to send through.
  std::int32_t number = 0;
  // Whether the relay had gone and a new relay object was asked for, and the
  // number that creating it failed with (0 when it was made).
  bool linkedAgain = false;
  std::int32_t linkError = 0;
};

// The program's last send; sendNumber 0 before the first.
const SendOutcome &LastSendOutcome();

} // namespace engine
