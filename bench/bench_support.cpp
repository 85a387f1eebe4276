// SPDX-License-Identifier: MIT
// The shared pieces of the in-process delivery benchmarks.
#include "bench/bench_support.h"

#include "messages/messages.h"
#include "messages/tessel_messages_class.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace bench {

double Milliseconds(Clock::duration d) {
  // The floating-point representation keeps the fraction, so 1500 microseconds come back as 1.5,
  // not 1.
  return std::chrono::duration<double, std::milli>(d).count();
}

// done() is tested before the clock, so a condition that already holds gives true even with a wait
// of 0. It is called again on each pass, and a slow done() can push the return past the deadline.
bool WaitFor(const std::function<bool()> &done, int milliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    // The messages waited for are handled on this thread's event loop. Without this 1 ms turn
    // between tests, the flags that done() reads would not change.
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void Pause(int milliseconds) {
  QEventLoop loop;
  // Qt's default coarse timer may be off by about 5 percent, some 15 ms on a pause of 299 ms.
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string JsonList(const std::vector<double> &values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(values[i]);
  }
  return text + "]";
}

const char *OpenWriter(engine::CreateMemoryMappedFile &writer, std::int32_t fileKilobytes,
                       std::int32_t viewKilobytes, const std::u16string &name) {
  std::int32_t linkError = 0;
  if (!writer.OpenSendData(linkError)) {
    return "the writer could not reach the relay";
  }
  // The geometry has to be set before OpenMMFile, which opens the mapping with it.
  writer.SetMapFileSize(fileKilobytes);
  writer.SetMapStartRegion(0);
  writer.SetMapBytesToMap(viewKilobytes);
  writer.SetMapOffset(0);
  std::u16string fileName;
  std::u16string mappingName = name;
  if (!writer.OpenMMFile(2, fileName, mappingName)) {
    return "OpenMMFile failed";
  }
  return nullptr;
}

const char *ReachReader(reader::CallbackLink &link, const std::function<bool()> &openSeen,
                        const char *program, std::unique_ptr<BenchCallback> &standIn) {
  if (WaitFor(openSeen, 2000)) {
    return nullptr;
  }
  std::fprintf(stderr,
               "%s: the relay cannot call the reader's callback; "
               "registering a stand-in\n",
               program);
  standIn = std::make_unique<BenchCallback>(link);
  QVariantList args{QVariant::fromValue(standIn->ExportAt(QStringLiteral("/BenchCallback")))};
  // The restriction comes before the registration, because the relay may call as soon as it has
  // the reference.
  standIn->AcceptCallsOnlyFrom(link.RelayObject.Ref().service);
  if (!link.RelayObject
           .InvokeByRef(QString::fromLatin1(messages::members::kAddObjectReference.data()), args)
           .toBool()) {
    return "the stand-in could not register";
  }
  if (!WaitFor(openSeen, 5000)) {
    return "OPEN was not delivered";
  }
  return nullptr;
}

// A null standIn means the reader's own callback was reached, so nothing is registered to remove.
// The object itself stays with the caller.
void DropStandIn(reader::CallbackLink &link, const std::unique_ptr<BenchCallback> &standIn) {
  if (!standIn) {
    return;
  }
  QVariantList args{QVariant::fromValue(standIn->Ref())};
  link.RelayObject.InvokeByRef(QString::fromLatin1(messages::members::kDropObjectReference.data()),
                               args);
}

// Wraps whatever receiver the link holds at this moment, so the window must have installed its own
// first. The probe is captured by reference and must outlive the new receiver.
void WatchDeliveries(reader::CallbackLink &link, Probe &probe, bool dropRepeats) {
  const auto shownByWindow = link.receiver;
  // Shared, because copies of a std::function copy its captures, and all of them must compare
  // against the same last text.
  auto lastPassedOn = std::make_shared<std::u16string>();
  link.receiver = [&probe, shownByWindow, dropRepeats, lastPassedOn](const std::u16string &text) {
    const bool control = messages::IsControlMessage(text);
    // Only direct repeats are dropped. Control texts are remembered too, so in the sequence A, A,
    // OPEN, A just the second A is held back.
    if (dropRepeats && !control && text == *lastPassedOn) {
      return;
    }
    if (dropRepeats) {
      *lastPassedOn = text;
    }
    // The two times bracket the window's receiver, so shown minus received is the time the window
    // itself took.
    const Clock::time_point received = Clock::now();
    shownByWindow(text);
    const Clock::time_point shown = Clock::now();
    if (messages::MatchControlVerb(text) == messages::ControlVerb::Open) {
      probe.openSeen = true;
    }
    if (probe.arrivals && !control) {
      probe.arrivals->push_back(received);
    }
    if (!probe.armed || control) {
      return;
    }
    const messages::InfoMessageParts parts = messages::SplitInfoMessage(text);
    const auto offset = messages::ParseInfoNumber(parts.fields[5].value_or(u""));
    // A late message for another offset leaves the probe armed: while 8 is expected, one for 4 is
    // ignored.
    if (!offset || *offset != probe.expectedOffset) {
      return;
    }
    // Disarming keeps a later message for the same offset from overwriting the times.
    probe.armed = false;
    probe.seen = true;
    probe.received = received;
    probe.shown = shown;
  };
}

const char *WriteAndWait(engine::CreateMemoryMappedFile &writer, Probe &probe, std::int32_t offset,
                         std::u16string text, int timeoutMs, Clock::time_point &before,
                         Clock::time_point &after) {
  writer.SetMapOffset(offset);
  // Armed before the write, so that no delivery can come too early to be counted. Clearing seen
  // discards the previous sample's result.
  probe.armed = true;
  probe.seen = false;
  probe.expectedOffset = offset;
  before = Clock::now();
  if (!writer.WriteMMFile(text)) {
    return "WriteMMFile failed";
  }
  after = Clock::now();
  if (!WaitFor([&] { return probe.seen; }, timeoutMs)) {
    return "a text was not shown in time";
  }
  return nullptr;
}

const char *ConnectWriterAndWindow(reader::CallbackLink &link, reader::frmMemoryMappedFile &window,
                                   Probe &probe, engine::CreateMemoryMappedFile &writer,
                                   std::int32_t fileKilobytes, std::int32_t viewKilobytes,
                                   const std::u16string &name, const char *program,
                                   std::unique_ptr<BenchCallback> &standIn) {
  window.Load();
  window.show();
  if (!link.CallbackActive) {
    return "the reader could not register with the relay";
  }
  // The probe must be in place before OPEN is sent, or openSeen could miss it.
  WatchDeliveries(link, probe, true);
  if (const char *failed = OpenWriter(writer, fileKilobytes, viewKilobytes, name)) {
    return failed;
  }
  std::u16string sendError;
  // The result is not checked here; an OPEN that gets lost shows up as a failure of ReachReader.
  writer.SendDataMsgServer(messages::ControlMessage(messages::ControlVerb::Open), sendError);
  return ReachReader(
      link, [&] { return probe.openSeen; }, program, standIn);
}

void ShownOffsets::Read(QProcess &probe) {
  // Output arrives in arbitrary pieces, so an unfinished line waits in pending_ for the next call.
  // "shown 50" followed by "00000 8" and a newline is stored as offset 8 at 5.0 ms.
  pending_ += probe.readAllStandardOutput();
  qsizetype end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QList<QByteArray> words = pending_.left(end).split(' ');
    pending_.remove(0, end + 1);
    if (words.size() == 3 && words[0] == "shown") {
      shown_.emplace_back(words[2].toInt(), words[1].toDouble() / 1e6);
    }
  }
}

double ShownOffsets::WaitForShown(QProcess &probe, int offset, int milliseconds,
                                  const std::function<bool()> &alsoDone) {
  double at = 0;
  WaitFor(
      [&] {
        // Blocks for at most 1 ms waiting for output; WaitFor then gives the event loop its turn.
        probe.waitForReadyRead(1);
        Read(probe);
        at = ShownAt(offset);
        return at != 0 && alsoDone();
      },
      milliseconds);
  // WaitFor's result is not used, so both conditions are tested once more: an offset that was
  // shown while alsoDone() fails still gives 0.
  return at != 0 && alsoDone() ? at : 0;
}

double ShownOffsets::ShownAt(int offset) const {
  double at = 0;
  // The scan runs to the end, so the latest line for an offset wins. When an offset is reused
  // without Clear(), the earlier paint time is found at once.
  for (const auto &[o, t] : shown_) {
    if (o == offset) {
      at = t;
    }
  }
  return at;
}

} // namespace bench
