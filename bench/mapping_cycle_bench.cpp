// SPDX-License-Identifier: MIT
// One mapping cycle of the kernel32 layer (CreateFileMappingA over the paging
// file, MapViewOfFile, UnmapViewOfFile, CloseHandle) against raw POSIX
// (shm_open, ftruncate, mmap, munmap, close, shm_unlink), the same with
// posix_fallocate in place of ftruncate, Boost.Interprocess
// (shared_memory_object and mapped_region) and Qt's QSharedMemory: alone, with
// a second opener in the same process (for Qt: attach in a second object), and
// with a second process opening the name while it is mapped.
#include "bench/mapping_cycle.h"
#include "bench/opener_process.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using bench::MappingKind;

// A fresh name per cycle, as a program would use: no cycle finds a name that
// an earlier one left to the system to clean up.
std::string NextName() {
  static unsigned long counter = 0;
  return "TesselBenchCycle." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

bench::OpenerProcess &Opener() {
  static auto *const kOpener = new bench::OpenerProcess(TESSEL_BENCH_OPENER);
  return *kOpener;
}

enum class Second { None, SameProcess, OtherProcess };

void Cycle(benchmark::State &state, MappingKind kind, Second second) {
  if (second == Second::OtherProcess && !Opener().Valid()) {
    state.SkipWithError("the opener process did not start");
    return;
  }
  for (auto _ : state) {
    const std::string name = NextName();
    const bool ok = bench::CreateCycle(kind, name, [&] {
      switch (second) {
      case Second::None:
        return true;
      case Second::SameProcess:
        return bench::OpenCycle(kind, name);
      case Second::OtherProcess:
        return Opener().Open(kind, name);
      }
      return false;
    });
    if (!ok) {
      state.SkipWithError("a step of the cycle failed");
      break;
    }
  }
}

void Register(MappingKind kind) {
  const std::string base = std::string("mapping/") + bench::KindName(kind);
  benchmark::RegisterBenchmark((base + "/alone").c_str(), Cycle, kind, Second::None);
  benchmark::RegisterBenchmark((base + "/second_in_process").c_str(), Cycle, kind,
                               Second::SameProcess);
  benchmark::RegisterBenchmark((base + "/second_process").c_str(), Cycle, kind,
                               Second::OtherProcess);
}

} // namespace

int main(int argc, char **argv) {
  for (MappingKind kind : {MappingKind::Posix, MappingKind::PosixFallocate, MappingKind::Kernel32,
                           MappingKind::Boost, MappingKind::Qt}) {
    Register(kind);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
