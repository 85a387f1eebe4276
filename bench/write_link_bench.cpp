// SPDX-License-Identifier: MIT
// WriteMMFile with its relay link against the same write without it.
//
// The copy benchmarks time WriteMMFile on a writer that has no link to the
// relay, so that the figure is the copy's; a user's write also announces
// itself: an information message written into the relay, a property write
// that crosses the bus and waits for its answer. Here both writers map the
// same sizes in one process, one linked to the real relay (started by
// activation) with a reader registered there, the other without a link. The
// link is the process's one relay object, shared by every writer of it, so
// the two kinds run in two processes of the one run:
//
//   tessel_bench_write_link [--linked] [benchmark options]
//
// With --linked, the relay's deliveries to the reader are served during the
// writer's own calls, as for a writer and a reader on one desktop.
#include "engine/create_memory_mapped_file.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

constexpr std::int32_t kFileKilobytes = 128;
constexpr std::int32_t kViewKilobytes = 64;

bool Open(engine::CreateMemoryMappedFile &writer, const std::u16string &name) {
  writer.SetMapFileSize(kFileKilobytes);
  writer.SetMapStartRegion(0);
  writer.SetMapBytesToMap(kViewKilobytes);
  writer.SetMapOffset(0);
  std::u16string fileName;
  std::u16string mappingName = name;
  return writer.OpenMMFile(2, fileName, mappingName);
}

bool linkedRun = false;

struct Writers {
  engine::CreateMemoryMappedFile writer;
  reader::CallbackLink readerLink;
  reader::CreateMemoryMappedFile reader{readerLink};
  bool ready = false;

  Writers() {
    if (!linkedRun) {
      ready = Open(writer, u"TesselBenchUnlinked");
      return;
    }
    std::int32_t error = 0;
    if (!writer.OpenSendData(error)) {
      std::fprintf(stderr, "tessel_bench_write_link: no relay (error %d)\n", error);
      return;
    }
    readerLink.receiver = [](const std::u16string &) {};
    bool status = true;
    if (!reader.SetCallbackStatus(status)) {
      std::fprintf(stderr, "tessel_bench_write_link: the reader could not register\n");
      return;
    }
    ready = Open(writer, u"TesselBenchLinked");
  }
};

Writers &TheWriters() {
  static auto *const kWriters = new Writers;
  return *kWriters;
}

void Write(benchmark::State &state) {
  Writers &writers = TheWriters();
  if (!writers.ready) {
    state.SkipWithError("the writers could not be set up");
    return;
  }
  engine::CreateMemoryMappedFile &writer = writers.writer;
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'a');
  for (auto _ : state) {
    std::u16string written = text;
    if (!writer.WriteMMFile(written)) {
      state.SkipWithError("WriteMMFile failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(Write)->Name("write_link/WriteMMFile")->ArgName("bytes")->Arg(192)->Arg(65536);

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--linked") {
      linkedRun = true;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
