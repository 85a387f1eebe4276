// SPDX-License-Identifier: MIT
// The first create of a process against its later ones, with few and with
// many live names in the namespace: a process's first use must not pay for
// every entry that other processes hold.
//
//   tessel_bench_first_use run FILE ENTRIES PROCESSES   the whole figure, JSON to FILE
//   tessel_bench_first_use hold PREFIX COUNT            holds COUNT live names until
//                                                       its input ends
//   tessel_bench_first_use measure CYCLES               one fresh process: its first
//                                                       cycle and CYCLES later ones (ns)
//   tessel_bench_first_use count CYCLES                 the same cycles, each after a
//                                                       getppid() that marks it for
//                                                       strace, which counts the calls
//
// The time of a first create is mostly a process's first pass through code
// (page faults, lazy binding) that no user sees; what the namespace adds is
// the system calls it makes, counted with strace: the same for a first create
// whatever the namespace holds, and a few more than a later one makes.
#include "platform/kernel32/kernel32.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kHeldBytes = 4096;
// Each holder stays well below the descriptors a process may have.
constexpr int kPerHolder = 4000;

bool Cycle(const std::string &name) {
  kernel32::HANDLE mapping =
      kernel32::CreateFileMappingA(kernel32::INVALID_HANDLE_VALUE, nullptr,
                                   kernel32::PAGE_READWRITE, 0, 128 * 1024, name.c_str());
  if (!mapping) {
    return false;
  }
  void *view = kernel32::MapViewOfFile(mapping, kernel32::FILE_MAP_ALL_ACCESS, 0, 0, 64 * 1024);
  bool ok = view != nullptr;
  if (ok) {
    *static_cast<volatile char *>(view) = 'T';
    ok = kernel32::UnmapViewOfFile(view);
  }
  return kernel32::CloseHandle(mapping) && ok;
}

int Hold(const std::string &prefix, int count) {
  std::vector<kernel32::HANDLE> held;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + "." + std::to_string(i);
    kernel32::HANDLE h =
        kernel32::CreateFileMappingA(kernel32::INVALID_HANDLE_VALUE, nullptr,
                                     kernel32::PAGE_READWRITE, 0, kHeldBytes, name.c_str());
    if (!h) {
      std::fprintf(stderr, "hold: %s failed (%u)\n", name.c_str(), kernel32::GetLastError());
      return 1;
    }
    held.push_back(h);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

int Measure(int cycles) {
  const std::string base = "TesselBenchFirst." + std::to_string(::getpid()) + ".";
  std::vector<double> times;
  for (int i = 0; i <= cycles; ++i) {
    const Clock::time_point start = Clock::now();
    if (!Cycle(base + std::to_string(i))) {
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  std::vector<double> later(times.begin() + 1, times.end());
  std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
  std::printf("%.0f %.0f\n", times[0], later[later.size() / 2]);
  return 0;
}

int Count(int cycles) {
  const std::string base = "TesselBenchCount." + std::to_string(::getpid()) + ".";
  for (int i = 0; i <= cycles; ++i) {
    // A call the cycle never makes, so that the trace can be cut at it.
    (void)::getppid();
    if (!Cycle(base + std::to_string(i))) {
      return 1;
    }
  }
  (void)::getppid();
  return 0;
}

// The system calls of each cycle in a strace output, cut at the markers: the
// first cycle's count and the median of the later ones; false without strace.
bool CountedCalls(double &first, double &later) {
  const QString self = QCoreApplication::applicationFilePath();
  const QString trace = QStringLiteral("%1/first-use-%2.strace")
                            .arg(qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")))
                            .arg(::getpid());
  QProcess strace;
  strace.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  strace.start(QStringLiteral("strace"), {QStringLiteral("-qq"), QStringLiteral("-o"), trace, self,
                                          QStringLiteral("count"), QStringLiteral("10")});
  if (!strace.waitForFinished(60000) || strace.exitCode() != 0) {
    std::fprintf(stderr, "first use: strace did not count the calls\n");
    return false;
  }
  std::ifstream in(trace.toStdString());
  std::vector<double> counts;
  std::string line;
  bool started = false;
  double calls = 0;
  while (std::getline(in, line)) {
    if (line.rfind("getppid(", 0) == 0) {
      if (started) {
        counts.push_back(calls);
      }
      started = true;
      calls = 0;
    } else if (started) {
      ++calls;
    }
  }
  std::remove(trace.toStdString().c_str());
  if (counts.size() < 2) {
    return false;
  }
  first = counts.front();
  std::vector<double> rest(counts.begin() + 1, counts.end());
  std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
  later = rest[rest.size() / 2];
  return true;
}

std::string JsonList(const std::vector<double> &values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(values[i]);
  }
  return text + "]";
}

// The first and the later cycle times of fresh processes, one after another,
// while `entries` names are held by other processes.
bool Round(int entries, int processes, std::vector<double> &first, std::vector<double> &later,
           std::vector<double> &firstCalls, std::vector<double> &laterCalls) {
  const QString self = QCoreApplication::applicationFilePath();
  std::vector<std::unique_ptr<QProcess>> holders;
  for (int start = 0; start < entries; start += kPerHolder) {
    auto holder = std::make_unique<QProcess>();
    holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder->start(self, {QStringLiteral("hold"), QStringLiteral("TesselBenchHeld.%1").arg(start),
                         QString::number(std::min(kPerHolder, entries - start))});
    if (!holder->waitForReadyRead(120000)) {
      std::fprintf(stderr, "first use: a holder did not get ready\n");
      return false;
    }
    holders.push_back(std::move(holder));
  }
  for (int i = 0; i < processes; ++i) {
    QProcess measure;
    measure.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    measure.start(self, {QStringLiteral("measure"), QStringLiteral("30")});
    if (!measure.waitForFinished(60000) || measure.exitCode() != 0) {
      return false;
    }
    double f = 0, l = 0;
    if (std::sscanf(measure.readAllStandardOutput().constData(), "%lf %lf", &f, &l) != 2) {
      return false;
    }
    first.push_back(f);
    later.push_back(l);
  }
  double f = 0, l = 0;
  if (CountedCalls(f, l)) {
    firstCalls.push_back(f);
    laterCalls.push_back(l);
  }
  for (auto &holder : holders) {
    holder->closeWriteChannel();
    holder->waitForFinished(120000);
  }
  return true;
}

int Run(const std::string &file, int entries, int processes) {
  std::vector<double> fewFirst, fewLater, manyFirst, manyLater;
  std::vector<double> fewFirstCalls, fewLaterCalls, manyFirstCalls, manyLaterCalls;
  // Alternating rounds, so that a drift of the machine touches both alike.
  for (int round = 0; round < 2; ++round) {
    if (!Round(0, processes / 2, fewFirst, fewLater, fewFirstCalls, fewLaterCalls) ||
        !Round(entries, processes / 2, manyFirst, manyLater, manyFirstCalls, manyLaterCalls)) {
      return 1;
    }
  }
  std::ofstream out(file);
  out << "{\n  \"entries\": " << entries << ",\n  \"few_first_ns\": " << JsonList(fewFirst)
      << ",\n  \"few_later_ns\": " << JsonList(fewLater)
      << ",\n  \"many_first_ns\": " << JsonList(manyFirst)
      << ",\n  \"many_later_ns\": " << JsonList(manyLater)
      << ",\n  \"few_first_calls\": " << JsonList(fewFirstCalls)
      << ",\n  \"few_later_calls\": " << JsonList(fewLaterCalls)
      << ",\n  \"many_first_calls\": " << JsonList(manyFirstCalls)
      << ",\n  \"many_later_calls\": " << JsonList(manyLaterCalls) << "\n}\n";
  return out ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 4) {
    return Hold(argv[2], std::stoi(argv[3]));
  }
  if (mode == "measure" && argc == 3) {
    return Measure(std::stoi(argv[2]));
  }
  if (mode == "count" && argc == 3) {
    return Count(std::stoi(argv[2]));
  }
  if (mode == "run" && argc == 5) {
    return Run(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
  }
  std::fprintf(stderr, "usage: tessel_bench_first_use run FILE ENTRIES PROCESSES\n");
  return 2;
}
