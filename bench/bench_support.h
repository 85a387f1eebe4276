// SPDX-License-Identifier: MIT
// What the benchmarks that drive the writer and the reader's window in one
// process share: clocks, waits on the event loop, JSON lists, opening the
// writer's mapping, and the stand-in callback for when the relay cannot call
// the reader's own one.
#pragma once

#include "bench/bench_callback.h"
#include "engine/create_memory_mapped_file.h"
#include "reader/callback_link.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d);

/// Runs the event loop until done() holds or the time is up.
bool WaitFor(const std::function<bool()> &done, int milliseconds);

/// Lets the event loop run for a while, serving calls and timers.
void Pause(int milliseconds);

std::string JsonList(const std::vector<double> &values);

/// Opens the writer's relay link and a mapping of the given sizes; nullptr, or
/// what failed.
const char *OpenWriter(engine::CreateMemoryMappedFile &writer, std::int32_t fileKilobytes,
                       std::int32_t viewKilobytes, const std::u16string &name);

/// Waits for openSeen() through the reader's own callback; when the relay
/// cannot call it, registers a stand-in into standIn and waits again. nullptr,
/// or what failed; program prefixes the note on stderr.
const char *ReachReader(reader::CallbackLink &link, const std::function<bool()> &openSeen,
                        const char *program, std::unique_ptr<BenchCallback> &standIn);

/// Takes a stand-in registered by ReachReader off the relay again.
void DropStandIn(reader::CallbackLink &link, const std::unique_ptr<BenchCallback> &standIn);

} // namespace bench
