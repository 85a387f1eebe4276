// SPDX-License-Identifier: MIT
// A recording peer on the session bus: a dbus-monitor process that sees every
// property write to the relay and its answer, so that a test counts the
// notification messages that reached a relay, however the writer sent them.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hands {

/// One write of MMFileInfo, from the sender's call to its answer.
struct RecordedSend {
  std::u16string message;
  bool answered = false; // the relay's method return came
  bool failed = false;   // an error came instead (or the relay was gone)
};

class BusRecorder {
public:
  BusRecorder();
  ~BusRecorder();
  BusRecorder(const BusRecorder &) = delete;
  BusRecorder &operator=(const BusRecorder &) = delete;

  bool Started() const { return started_; }
  /// Waits until the monitor has seen everything sent before this call (a
  /// marker signal of our own comes back through it), serving events meanwhile.
  bool Sync(int deadlineMs = 10000);
  /// Every write seen so far, in the order they were sent.
  const std::vector<RecordedSend> &Sends() const { return sends_; }

private:
  void Collect();
  void Parse(const QString &line);

  QProcess process_;
  bool started_ = false;
  QByteArray buffer_;
  std::vector<RecordedSend> sends_;
  // The calls whose answer is still to come, by "sender serial".
  std::map<std::string, std::size_t> pending_;
  // What the lines being read belong to.
  enum class Block { None, Set, Marker } block_ = Block::None;
  std::string blockKey_;
  bool blockIsInfo_ = false;
  std::u16string blockText_;
  int nextMarker_ = 1;
  int seenMarker_ = 0;
};

} // namespace hands
