// SPDX-License-Identifier: MIT
// Delivery through the relay, and the resident size of the relay and the
// reader.
//
// One process holds both ends, as two separate programs would: the writer's
// engine with its own relay object, and the reader's main window with its own
// registration and callback object. Every message still crosses the bus twice
// (the MMFileInfo write into the relay, the relay's ReceiveData call back out),
// and the relay's timer decides when. Each write waits for its delivery and
// then for a random pause, so writes fall at random points of the tick.
//
//   tessel_bench_delivery FILE MESSAGES RELAY_WRITES READER_MESSAGES
// writes the samples (milliseconds) and resident sizes (KiB) as JSON to FILE;
// MESSAGES / 4 more messages, one per tick, time the tick on its own.
//
//   tessel_bench_delivery --three-process FILE MESSAGES PROBE
// the same delivery with the real reader in a process of its own on the X
// display (PROBE, tessel_bench_reader_probe): from the write to the text
// painted in the reader's window.
#include "bench/bench_support.h"
#include "bench/resident_size.h"
#include "engine/create_memory_mapped_file.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "reader/callback_link.h"
#include "reader/class_callback.h"
#include "reader/frm_memory_mapped_file.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::JsonList;
using bench::Milliseconds;
using bench::Pause;

constexpr char16_t kMappingName[] = u"TesselBenchDelivery";
constexpr int kOffsets = 64;

std::u16string SampleText() {
  const std::u16string pattern = u"Shared memory text written by the writer, read by the reader. ";
  std::u16string text(192, u' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = pattern[i % pattern.size()];
  }
  return text;
}

std::u16string InfoFor(int offset) {
  return messages::InfoMessage(kMappingName, 131072, 0, 65536, 192, offset);
}

int Fail(const char *what) {
  std::fprintf(stderr, "tessel_bench_delivery: %s\n", what);
  return 1;
}

// A monotonic time in milliseconds, comparable across processes.
double At(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

int ThreeProcess(const std::string &file, int messages, const QString &probePath) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  probe.setProcessEnvironment(env);
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(probePath, {});
  // The monotonic time each offset was shown at, as the reader reported it.
  bench::ShownOffsets shown;
  if (!probe.waitForReadyRead(30000) || !probe.readLine().startsWith("ready")) {
    return Fail("the reader did not start");
  }

  engine::CreateMemoryMappedFile writer;
  std::int32_t linkError = 0;
  if (const char *failed = bench::OpenWriter(writer, 128, 64, kMappingName)) {
    return Fail(failed);
  }
  const std::u16string sample = SampleText();
  std::mt19937 random(8);
  std::uniform_int_distribution<int> pauseMs(0, 299);
  std::vector<double> callMs, shownMs, writeAt, shownAt;
  for (int i = 0; i < messages; ++i) {
    Pause(pauseMs(random));
    // Offsets 4 apart and never 0, which the reader shows before any message.
    const int offset = 4 * (1 + i % kOffsets);
    writer.SetMapOffset(offset);
    std::u16string text = sample;
    shown.Read(probe);
    shown.Clear();
    const Clock::time_point before = Clock::now();
    if (!writer.WriteMMFile(text)) {
      return Fail("WriteMMFile failed");
    }
    const Clock::time_point after = Clock::now();
    const double at = shown.WaitForShown(probe, offset, 5000);
    if (at == 0) {
      return Fail("a message was not shown within 5 s");
    }
    callMs.push_back(Milliseconds(after - before));
    shownMs.push_back(at - At(after));
    writeAt.push_back(At(before));
    shownAt.push_back(at);
  }
  writer.CloseMMFile();
  writer.CloseSendData(linkError);
  probe.kill();
  probe.waitForFinished(5000);
  std::ofstream out(file);
  out << "{\n  \"messages\": " << messages << ",\n  \"call_ms\": " << JsonList(callMs)
      << ",\n  \"shown_ms\": " << JsonList(shownMs) << ",\n  \"write_at_ms\": " << JsonList(writeAt)
      << ",\n  \"shown_at_ms\": " << JsonList(shownAt) << "\n}\n";
  return out ? 0 : Fail("cannot write the results");
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc == 5 && std::string(argv[1]) == "--three-process") {
    return ThreeProcess(argv[2], std::stoi(argv[3]), QString::fromLocal8Bit(argv[4]));
  }
  if (argc != 5) {
    return Fail("usage: tessel_bench_delivery FILE MESSAGES RELAY_WRITES READER_MESSAGES");
  }
  const std::string file = argv[1];
  const int messages = std::stoi(argv[2]);
  const long relayWrites = std::stol(argv[3]);
  const int readerMessages = std::stoi(argv[4]);
  const int quietTicks = std::max(2, messages / 4);

  reader::CallbackLink link;
  reader::frmMemoryMappedFile window(link);
  window.Load();
  window.show();
  if (!link.CallbackActive) {
    return Fail("the reader could not register with the relay");
  }

  const std::u16string sample = SampleText();
  const QString expectedStart =
      QStringLiteral("\"") + QString::fromStdU16String(sample.substr(0, 20));
  bench::Probe probe;
  bench::WatchDeliveries(link, probe, false);

  engine::CreateMemoryMappedFile writer;
  std::int32_t linkError = 0;
  if (const char *failed = bench::OpenWriter(writer, 128, 64, kMappingName)) {
    return Fail(failed);
  }
  // As the writer's window does once the mapping is open.
  std::u16string sendError;
  writer.SendDataMsgServer(messages::ControlMessage(messages::ControlVerb::Open), sendError);
  // The reader's own callback object takes the relay's calls when it can; when
  // the relay cannot call it, a stand-in registered in its place passes each
  // message to the reader's intake.
  std::unique_ptr<bench::BenchCallback> standIn;
  if (const char *failed = bench::ReachReader(
          link, [&] { return probe.openSeen; }, "tessel_bench_delivery", standIn)) {
    return Fail(failed);
  }

  const QString relayName =
      QString::fromLatin1(messages::kTesselMessagesClass.busName.data(),
                          static_cast<int>(messages::kTesselMessagesClass.busName.size()));
  const pid_t relayPid = bench::OwnerOfBusName(relayName);
  const long relayStart = bench::ResidentKilobytes(relayPid);

  // Delivery: the pause before each write is drawn at random (fixed seed, so
  // every run draws the same pauses).
  std::mt19937 random(8);
  std::uniform_int_distribution<int> pauseMs(0, 299);
  std::vector<double> callMs, receiveMs, shownMs, writeAt, receivedAt;
  int textsShown = 0;
  for (int i = 0; i < messages; ++i) {
    Pause(pauseMs(random));
    Clock::time_point before;
    Clock::time_point after;
    if (const char *failed =
            bench::WriteAndWait(writer, probe, 4 * (i % kOffsets), sample, 5000, before, after)) {
      return Fail(failed);
    }
    callMs.push_back(Milliseconds(after - before));
    receiveMs.push_back(Milliseconds(probe.received - before));
    shownMs.push_back(Milliseconds(probe.shown - after));
    writeAt.push_back(At(before));
    receivedAt.push_back(At(probe.received));
    textsShown += window.txtMMFile()->toPlainText().startsWith(expectedStart) ? 1 : 0;
  }

  // The tick on its own: each message is written as soon as the one before it
  // arrived, so one is pending at every tick and the relay does nothing else.
  std::vector<double> quietTickMs;
  Clock::time_point lastArrival{};
  for (int i = 0; i < quietTicks; ++i) {
    Clock::time_point before;
    Clock::time_point after;
    if (const char *failed =
            bench::WriteAndWait(writer, probe, 4 * (i % kOffsets), sample, 5000, before, after)) {
      return Fail(failed);
    }
    if (i > 0) {
      quietTickMs.push_back(Milliseconds(probe.received - lastArrival));
    }
    lastArrival = probe.received;
  }

  // The relay's resident size: settled after a first thousand writes, then
  // after the many writes, each time once its ticks have delivered what is left.
  auto writeMany = [&](long count) {
    for (long i = 0; i < count; ++i) {
      if (!writer.SendDataMsgServer(InfoFor(static_cast<int>(4 * (i % kOffsets))), sendError)) {
        return false;
      }
    }
    Pause(1000);
    return true;
  };
  if (!writeMany(1000)) {
    return Fail("a write to the relay failed");
  }
  const long relayIdle = bench::ResidentKilobytes(relayPid);
  // While the writes go on, a message is pending at every tick: the times of
  // the deliveries show how regularly the relay's timer fires.
  std::vector<Clock::time_point> arrivals;
  probe.arrivals = &arrivals;
  const Clock::time_point manyStart = Clock::now();
  if (!writeMany(relayWrites)) {
    return Fail("a write to the relay failed");
  }
  probe.arrivals = nullptr;
  std::vector<double> tickMs;
  // The last arrival may come from the pause after the writes; only arrivals
  // while messages were still being written count.
  for (std::size_t i = 1; i + 1 < arrivals.size(); ++i) {
    tickMs.push_back(Milliseconds(arrivals[i] - arrivals[i - 1]));
  }
  const double manySeconds = Milliseconds(Clock::now() - manyStart) / 1000.0;
  const long relayAfter = bench::ResidentKilobytes(relayPid);

  // The reader's resident size: the information messages go straight into the
  // callback's intake (the relay would take 300 ms for each); the event loop
  // runs between them as it would between deliveries.
  auto receiveMany = [&](int count) {
    for (int i = 0; i < count; ++i) {
      reader::classCallback::ReceiveMessage(link, InfoFor(4 * (i % kOffsets)));
      if (i % 50 == 49) {
        app.processEvents();
      }
    }
    Pause(200);
  };
  receiveMany(100);
  const long readerIdle = bench::ResidentKilobytes(::getpid());
  receiveMany(readerMessages);
  const long readerAfter = bench::ResidentKilobytes(::getpid());

  bench::DropStandIn(link, standIn);
  window.close();
  writer.CloseMMFile();
  writer.CloseSendData(linkError);

  std::ofstream out(file);
  out << "{\n  \"callback\": \"" << (standIn ? "stand-in" : "reader") << "\""
      << ",\n  \"messages\": " << messages << ",\n  \"texts_shown\": " << textsShown
      << ",\n  \"call_ms\": " << JsonList(callMs) << ",\n  \"receive_ms\": " << JsonList(receiveMs)
      << ",\n  \"shown_ms\": " << JsonList(shownMs) << ",\n  \"write_at_ms\": " << JsonList(writeAt)
      << ",\n  \"received_at_ms\": " << JsonList(receivedAt)
      << ",\n  \"relay_writes\": " << relayWrites
      << ",\n  \"relay_writes_seconds\": " << manySeconds
      << ",\n  \"tick_intervals_ms\": " << JsonList(tickMs)
      << ",\n  \"quiet_tick_intervals_ms\": " << JsonList(quietTickMs)
      << ",\n  \"relay_rss_kb\": {\"start\": " << relayStart << ", \"idle\": " << relayIdle
      << ", \"after\": " << relayAfter << "},\n  \"reader_messages\": " << readerMessages
      << ",\n  \"reader_rss_kb\": {\"idle\": " << readerIdle << ", \"after\": " << readerAfter
      << "}\n}\n";
  return out ? 0 : Fail("cannot write the results");
}
