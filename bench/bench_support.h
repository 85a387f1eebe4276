// SPDX-License-Identifier: MIT
// What the benchmarks that drive the writer and the reader's window in one
// process share: clocks, waits on the event loop, JSON lists, opening the
// writer's mapping, and the stand-in callback for when the relay cannot call
// the reader's own one.
#pragma once

#include "bench/bench_callback.h"
#include "engine/create_memory_mapped_file.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"

#include <QByteArray>
#include <QProcess>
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

/// What the probe between the relay and the reader's window saw: when the
/// information message written at expectedOffset arrived and when the window
/// had shown it, and whether the writer's opening message has come.
struct Probe {
  bool armed = false;
  bool seen = false;
  bool openSeen = false;
  std::int32_t expectedOffset = 0;
  Clock::time_point received;
  Clock::time_point shown;
  // While set, the arrival time of every information message.
  std::vector<Clock::time_point> *arrivals = nullptr;
};

/// Puts the probe between the relay and the window's own receiver. With
/// dropRepeats, an information message equal to the one before it is not
/// passed on (a large text's message that the relay sent again).
void WatchDeliveries(reader::CallbackLink &link, Probe &probe, bool dropRepeats);

/// Writes text at the view offset with the probe armed for it, then runs the
/// event loop until the window has shown it or timeoutMs has passed; nullptr,
/// or what failed. before and after bracket the WriteMMFile call.
const char *WriteAndWait(engine::CreateMemoryMappedFile &writer, Probe &probe, std::int32_t offset,
                         std::u16string text, int timeoutMs, Clock::time_point &before,
                         Clock::time_point &after);

/// Loads and shows the reader's window on link, puts the probe between the
/// relay and it, opens the writer's link and mapping, and waits until the
/// window's link has seen the writer's OPEN (through a stand-in when the relay
/// cannot call the window's own callback); nullptr, or what failed.
const char *ConnectWriterAndWindow(reader::CallbackLink &link, reader::frmMemoryMappedFile &window,
                                   Probe &probe, engine::CreateMemoryMappedFile &writer,
                                   std::int32_t fileKilobytes, std::int32_t viewKilobytes,
                                   const std::u16string &name, const char *program,
                                   std::unique_ptr<BenchCallback> &standIn);

/// The lines "shown NANOSECONDS OFFSET" of a reader probe process
/// (tessel_bench_reader_probe): each offset the window showed and the
/// monotonic time of its paint, in milliseconds.
class ShownOffsets {
public:
  /// Takes what the probe has printed since the last call.
  void Read(QProcess &probe);
  /// The paint time of offset among the lines read since Clear(), or 0.
  double ShownAt(int offset) const;
  void Clear() { shown_.clear(); }
  /// Runs the event loop, reading the probe, until it has shown offset and
  /// alsoDone() holds, or the time is up; the paint time, or 0.
  double WaitForShown(
      QProcess &probe, int offset, int milliseconds,
      const std::function<bool()> &alsoDone = [] { return true; });

private:
  QByteArray pending_;
  std::vector<std::pair<int, double>> shown_;
};

/// Takes a stand-in registered by ReachReader off the relay again.
void DropStandIn(reader::CallbackLink &link, const std::unique_ptr<BenchCallback> &standIn);

} // namespace bench
