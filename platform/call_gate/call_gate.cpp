// SPDX-License-Identifier: MIT
// The gate is program-wide: modality is a state of the whole (single-threaded)
// program, not of one window.
#include "platform/call_gate/call_gate.h"

namespace automation {
namespace {
int refusingScopes = 0;
} // namespace

RefuseIncomingCalls::RefuseIncomingCalls() {
  ++refusingScopes;
}
RefuseIncomingCalls::~RefuseIncomingCalls() {
  --refusingScopes;
}

bool incomingCallsRefused() {
  return refusingScopes > 0;
}

} // namespace automation
