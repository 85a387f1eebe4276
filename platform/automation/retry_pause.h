// SPDX-License-Identifier: MIT
// The pause before retrying a refused call.
//
// A caller whose call was refused (RPC_E_CALL_REJECTED) yields to its event
// loop a random number of times before it tries again, so that two busy
// programs do not retry in step. The numbers come from one default-seeded
// standard generator per program, so every run sees the same sequence.
#pragma once

namespace automation {

/// How many times a refused call is retried before the caller gives up.
constexpr int kMaxCallRetries = 20;

/// The next pause: 2000 × r rounded to the nearest integer (halves to even),
/// r drawn from [0, 1); so 0 to 2000 yields.
int nextRetryYieldCount();

/// The rounding rule on its own: 2000 × r, halves to the even neighbour.
int retryYieldCountFor(double r);

} // namespace automation
