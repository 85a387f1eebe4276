// SPDX-License-Identifier: MIT
// The relay's intake: one MMFileInfo write (the writer's SendDataMsgServer)
// against a bare QtDBus call with one 'aq' argument to a trivial server on the
// same bus, and the rate that four concurrent writers of each sustain.
//
//   tessel_bench_relay [benchmark options]      the per-call benchmarks
//   tessel_bench_relay --concurrent FILE W N R  R rounds of W writers of each
//                                               kind, N calls each; JSON to FILE
//   tessel_bench_relay --writer relay|bare N    one writer (started by the above)
#include "bench/echo_client.h"
#include "engine/create_memory_mapped_file.h"
#include "messages/messages.h"
#include "platform/automation/text.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The message a write of the window's sample text announces.
std::u16string SampleMessage() {
  return messages::InfoMessage(u"TesselBenchMap", 131072, 0, 65536, 192, 0);
}

engine::CreateMemoryMappedFile &Writer() {
  static auto *const kWriter = new engine::CreateMemoryMappedFile;
  return *kWriter;
}

bool OpenRelayLink() {
  std::int32_t error = 0;
  if (!Writer().OpenSendData(error)) {
    std::fprintf(stderr, "tessel_bench_relay: no relay (error %d)\n", error);
    return false;
  }
  return true;
}

void BareQtDBusCall(benchmark::State &state) {
  const QList<ushort> text = automation::ToWire(SampleMessage());
  for (auto _ : state) {
    if (!bench::BareCall(text)) {
      state.SkipWithError("the bare call failed");
      break;
    }
  }
}

void MMFileInfoWrite(benchmark::State &state) {
  const std::u16string message = SampleMessage();
  std::u16string error;
  for (auto _ : state) {
    if (!Writer().SendDataMsgServer(message, error)) {
      state.SkipWithError("SendDataMsgServer failed");
      break;
    }
  }
}

BENCHMARK(BareQtDBusCall)->Name("relay/bare_call_aq");
BENCHMARK(MMFileInfoWrite)->Name("relay/SendDataMsgServer");

using Clock = std::chrono::steady_clock;

std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One writer process: prepares, says "ready", waits for a line, makes n calls
// and prints when it started and ended (the monotonic clock is the machine's,
// so the parent can compare the times of all writers).
int RunWriter(const std::string &kind, long n) {
  const bool relay = kind == "relay";
  if (relay && !OpenRelayLink()) {
    return 1;
  }
  const std::u16string message = SampleMessage();
  const QList<ushort> wire = automation::ToWire(message);
  std::u16string error;
  // One call first, so connecting is not counted.
  if (relay ? !Writer().SendDataMsgServer(message, error) : !bench::BareCall(wire)) {
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string go;
  std::getline(std::cin, go);
  const std::int64_t start = NowNanoseconds();
  for (long i = 0; i < n; ++i) {
    if (relay ? !Writer().SendDataMsgServer(message, error) : !bench::BareCall(wire)) {
      return 1;
    }
  }
  const std::int64_t end = NowNanoseconds();
  std::cout << start << " " << end << std::endl;
  return 0;
}

// Starts `writers` writer processes of one kind, lets them go at once and
// returns the calls per second that they made together (0 on failure).
double ConcurrentRate(const QString &self, const QString &kind, int writers, long n) {
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int i = 0; i < writers; ++i) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(self, {QStringLiteral("--writer"), kind, QString::number(n)});
    processes.push_back(std::move(process));
  }
  for (auto &process : processes) {
    if (!process->waitForStarted(10000)) {
      return 0;
    }
    while (!process->canReadLine()) {
      if (!process->waitForReadyRead(20000)) {
        return 0;
      }
    }
    if (process->readLine().trimmed() != "ready") {
      return 0;
    }
  }
  for (auto &process : processes) {
    process->write("go\n");
  }
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool failed = false;
  for (auto &process : processes) {
    process->waitForFinished(120000);
    const QList<QByteArray> times = process->readAll().trimmed().split(' ');
    if (process->exitCode() != 0 || times.size() != 2) {
      failed = true;
      continue;
    }
    const std::int64_t start = times[0].toLongLong();
    const std::int64_t end = times[1].toLongLong();
    first = first == 0 ? start : std::min(first, start);
    last = std::max(last, end);
  }
  if (failed || last <= first) {
    return 0;
  }
  return static_cast<double>(writers) * static_cast<double>(n) /
         (static_cast<double>(last - first) / 1e9);
}

int RunConcurrent(const QString &self, const std::string &file, int writers, long n, int rounds) {
  std::vector<double> relay;
  std::vector<double> bare;
  // The two kinds take turns, so a drift of the machine's speed touches both.
  for (int round = 0; round < rounds; ++round) {
    bare.push_back(ConcurrentRate(self, QStringLiteral("bare"), writers, n));
    relay.push_back(ConcurrentRate(self, QStringLiteral("relay"), writers, n));
    if (bare.back() == 0 || relay.back() == 0) {
      std::fprintf(stderr, "tessel_bench_relay: a concurrent round failed\n");
      return 1;
    }
  }
  std::ofstream out(file);
  auto list = [&](const std::vector<double> &values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += (i ? ", " : "") + std::to_string(values[i]);
    }
    return text + "]";
  };
  out << "{\"writers\": " << writers << ", \"calls_each\": " << n
      << ", \"relay_rates\": " << list(relay) << ", \"bare_rates\": " << list(bare) << "}\n";
  return out ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QStringLiteral("--writer")) {
    return RunWriter(args[2].toStdString(), args[3].toLong());
  }

  bench::EchoServerProcess echo;
  if (!echo.Ready()) {
    std::fprintf(stderr, "tessel_bench_relay: the trivial server did not start\n");
    return 1;
  }
  if (args.size() == 6 && args[1] == QStringLiteral("--concurrent")) {
    return RunConcurrent(app.applicationFilePath(), args[2].toStdString(), args[3].toInt(),
                         args[4].toLong(), args[5].toInt());
  }

  if (!OpenRelayLink()) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::int32_t error = 0;
  Writer().CloseSendData(error);
  return 0;
}
