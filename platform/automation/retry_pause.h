// SPDX-License-Identifier: MIT
// The pause before retrying a refused call.
//
// A caller whose call was refused (RPC_E_CALL_REJECTED) yields to its event
// loop a number of times before it tries again, which spreads the retries at a
// busy callee over up to 2000 yields. The numbers look random but are not: they
// come from one default-seeded standard generator per program, so every run,
// and every program, sees the same sequence of pauses (two programs that start
// retrying together may well retry in step).
#pragma once

namespace automation {

/// How many times a refused call is retried before the caller gives up.
constexpr int kMaxCallRetries = 20;

/// The next pause: 2000 × r rounded to the nearest integer (halves to even),
/// r drawn from [0, 1); so 0 to 2000 yields.
int NextRetryYieldCount();

/// The rounding rule on its own: 2000 × r, halves to the even neighbour.
int RetryYieldCountFor(double r);

} // namespace automation
