// SPDX-License-Identifier: MIT
// How long an outgoing call may wait for its reply.
//
// Every outgoing call of the layer waits in a local event loop, serving
// incoming calls meanwhile, until its reply comes or this timeout passes; then
// it fails with RPC_E_TIMEOUT. The default suits a user interface (a frozen
// peer is reported after a few seconds, not after the bus's 25 s); creating an
// object may have to start its server first and gets a longer default.
#pragma once

#include <chrono>

namespace automation {

/// Default timeout of a method call or property access: 5 seconds.
constexpr std::chrono::milliseconds kDefaultCallTimeout{5000};
/// Default timeout of object creation, which may include starting the server: 10 seconds.
constexpr std::chrono::milliseconds kDefaultCreateTimeout{10000};

/// The current timeout of calls and property accesses.
std::chrono::milliseconds callTimeout();
/// The current timeout of object creation.
std::chrono::milliseconds createTimeout();
/// Changes both timeouts for the whole program (tests shorten them).
void setCallTimeouts(std::chrono::milliseconds call, std::chrono::milliseconds create);

} // namespace automation
