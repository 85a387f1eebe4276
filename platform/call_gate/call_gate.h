// SPDX-License-Identifier: MIT
// Refusing incoming calls while the program is modal.
//
// While a message box or another modal state is up, the program must not run
// an incoming call nested inside it. A RefuseIncomingCalls scope closes the
// gate for as long as it lives (scopes nest); exported objects answer every
// call that arrives meanwhile with the call-rejected error (0x80010001), and
// the caller retries later. Plain C++, so window code can include it cheaply.
#pragma once

namespace automation {

/// RAII scope: incoming calls are refused while at least one scope lives.
class RefuseIncomingCalls {
public:
  RefuseIncomingCalls();
  ~RefuseIncomingCalls();
  RefuseIncomingCalls(const RefuseIncomingCalls &) = delete;
  RefuseIncomingCalls &operator=(const RefuseIncomingCalls &) = delete;
};

/// True while a RefuseIncomingCalls scope lives in this program.
bool incomingCallsRefused();

} // namespace automation
