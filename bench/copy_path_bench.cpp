// SPDX-License-Identifier: MIT
// The copy path: WriteMMFile and ReadMMFile against memcpy of the same number
// of bytes into and out of the same mapping, and against a plain streaming
// copy (non-temporal stores) of those bytes: where the C library picks
// ordinary stores for a large memcpy, memcpy is not what the machine can do.
//
// The engine keeps its view to itself, so the baseline maps the same named
// mapping a second time through the kernel32 layer: the same pages, touched
// before timing starts, so neither side pays first-touch page faults for the
// view. No relay link is open: the notification that WriteMMFile sends fails at
// once, so only the copy and what surrounds it is timed.
#include "bench/limit_kernels.h"
#include "bench/page_prose.h"
#include "engine/create_memory_mapped_file.h"
#include "platform/kernel32/kernel32.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kMappingName[] = "TesselBenchCopy";
constexpr std::int32_t kViewKilobytes = 256 * 1024 + 64;
constexpr std::size_t kViewBytes = std::size_t{kViewKilobytes} * 1024;

// The engine's mapping and a second view of it for the baseline.
struct SharedView {
  engine::CreateMemoryMappedFile writer;
  kernel32::HANDLE mapping = nullptr;
  char *view = nullptr;

  SharedView() {
    writer.SetMapFileSize(kViewKilobytes);
    writer.SetMapStartRegion(0);
    writer.SetMapBytesToMap(kViewKilobytes);
    writer.SetMapOffset(0);
    std::u16string fileName;
    std::u16string mappingName(kMappingName, kMappingName + sizeof kMappingName - 1);
    if (!writer.OpenMMFile(2, fileName, mappingName)) {
      Fail("OpenMMFile");
    }
    mapping = kernel32::OpenFileMappingA(kernel32::FILE_MAP_ALL_ACCESS, 0, kMappingName);
    if (!mapping) {
      Fail("OpenFileMappingA");
    }
    view = static_cast<char *>(
        kernel32::MapViewOfFile(mapping, kernel32::FILE_MAP_ALL_ACCESS, 0, 0, kViewBytes));
    if (!view) {
      Fail("MapViewOfFile");
    }
    std::memset(view, ' ', kViewBytes);
  }

  [[noreturn]] static void Fail(const char *what) {
    std::fprintf(stderr, "copy bench: %s failed\n", what);
    std::exit(1);
  }
};

SharedView &View() {
  static SharedView *const kView = new SharedView;
  return *kView;
}

// ASCII prose, or text made only of characters above 0x7F: Latin-1 letters and
// the typographic characters that the code page keeps in 0x80 to 0x9F.
std::u16string MakeText(std::size_t length, bool high) {
  static const std::u16string kAscii = u"The quick brown fox jumps over the lazy dog, 0123456789. ";
  static const std::u16string kAbove = u"\u00e9\u00fc\u20ac\u00e0\u2014\u00f1\u201c\u00df\u201d"
                                       u"\u00c6\u2022\u00f8\u0153\u00e7\u2122\u00ff";
  const std::u16string &pattern = high ? kAbove : kAscii;
  std::u16string text(length, u' ');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = pattern[i % pattern.size()];
  }
  return text;
}

// WriteMMFile of the text, over and over; asTyped also fails the case when a
// character could not be written as typed (the text's page is not the locale's).
void TimeWrite(benchmark::State &state, std::u16string text, bool asTyped) {
  SharedView &shared = View();
  for (auto _ : state) {
    if (!shared.writer.WriteMMFile(text) ||
        (asTyped && shared.writer.CharactersNotWrittenAsTyped() != 0)) {
      state.SkipWithError("WriteMMFile failed or did not write the text as typed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ReadMMFile of the text once written, over and over; checked also fails the
// case when what comes back is not the text.
void TimeRead(benchmark::State &state, std::u16string text, bool checked) {
  SharedView &shared = View();
  const std::u16string written = text;
  if (!shared.writer.WriteMMFile(text)) {
    state.SkipWithError("WriteMMFile failed");
    return;
  }
  std::u16string buffer(written.size(), u' ');
  for (auto _ : state) {
    if (!shared.writer.ReadMMFile(buffer)) {
      state.SkipWithError("ReadMMFile failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  if (checked && buffer != written) {
    state.SkipWithError("ReadMMFile did not give back the text");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void WriteText(benchmark::State &state, bool high) {
  TimeWrite(state, MakeText(static_cast<std::size_t>(state.range(0)), high), false);
}

void ReadText(benchmark::State &state, bool high) {
  TimeRead(state, MakeText(static_cast<std::size_t>(state.range(0)), high), false);
}

void MemcpyIn(benchmark::State &state) {
  SharedView &shared = View();
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::vector<char> source(length, 'x');
  for (auto _ : state) {
    std::memcpy(shared.view, source.data(), length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void MemcpyOut(benchmark::State &state) {
  SharedView &shared = View();
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::vector<char> target(length);
  for (auto _ : state) {
    std::memcpy(target.data(), shared.view, length);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The bytes copied with 16-byte non-temporal stores that bypass the cache, as a
// copy that knows it will not read its target again would do.
void StreamingCopy(char *target, const char *source, std::size_t length) {
  std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(target) % 16) % 16;
  head = head < length ? head : length;
  std::memcpy(target, source, head);
  std::size_t i = head;
  for (; i + 64 <= length; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + i + 48), d);
  }
  std::memcpy(target + i, source + i, length - i);
  _mm_sfence();
}

void StreamIn(benchmark::State &state) {
  SharedView &shared = View();
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::vector<char> source(length, 'x');
  for (auto _ : state) {
    StreamingCopy(shared.view, source.data(), length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void StreamOut(benchmark::State &state) {
  SharedView &shared = View();
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::vector<char> target(length);
  for (auto _ : state) {
    StreamingCopy(target.data(), shared.view, length);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What the layer's own conversions cost on their own, straight between the
// caller's text and the view with no copy around them: the floor that the
// engine's copy path could reach.
void NarrowIntoView(benchmark::State &state, bool high) {
  SharedView &shared = View();
  const std::u16string text = MakeText(static_cast<std::size_t>(state.range(0)), high);
  const int length = static_cast<int>(text.size());
  for (auto _ : state) {
    kernel32::WideCharToMultiByte(kernel32::CP_ACP, 0, text.data(), length, shared.view, length,
                                  nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void WidenFromView(benchmark::State &state, bool high) {
  SharedView &shared = View();
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  const std::u16string text = MakeText(length, high);
  kernel32::WideCharToMultiByte(kernel32::CP_ACP, 0, text.data(), static_cast<int>(length),
                                shared.view, static_cast<int>(length), nullptr, nullptr);
  std::u16string target(length, u' ');
  for (auto _ : state) {
    kernel32::MultiByteToWideChar(kernel32::CP_ACP, 0, shared.view, static_cast<int>(length),
                                  target.data(), static_cast<int>(length));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark *b) {
  b->Arg(192)->Arg(64 * 1024)->Arg(16 << 20)->Arg(256 << 20);
}

BENCHMARK(MemcpyIn)->Name("copy/memcpy_in")->Apply(Sizes);
BENCHMARK(StreamIn)->Name("copy/stream_in")->Apply(Sizes);
BENCHMARK_CAPTURE(WriteText, ascii, false)->Name("copy/WriteMMFile/ascii")->Apply(Sizes);
BENCHMARK_CAPTURE(WriteText, high, true)->Name("copy/WriteMMFile/high")->Apply(Sizes);
BENCHMARK_CAPTURE(NarrowIntoView, ascii, false)->Name("copy/narrow_only/ascii")->Apply(Sizes);
BENCHMARK_CAPTURE(NarrowIntoView, high, true)->Name("copy/narrow_only/high")->Apply(Sizes);
BENCHMARK(MemcpyOut)->Name("copy/memcpy_out")->Apply(Sizes);
BENCHMARK(StreamOut)->Name("copy/stream_out")->Apply(Sizes);
BENCHMARK_CAPTURE(ReadText, ascii, false)->Name("copy/ReadMMFile/ascii")->Apply(Sizes);
BENCHMARK_CAPTURE(ReadText, high, true)->Name("copy/ReadMMFile/high")->Apply(Sizes);
BENCHMARK_CAPTURE(WidenFromView, ascii, false)->Name("copy/widen_only/ascii")->Apply(Sizes);
BENCHMARK_CAPTURE(WidenFromView, high, true)->Name("copy/widen_only/high")->Apply(Sizes);

// Prose above 0x7F in the locale's code page, 16 MiB both ways, against a plain
// streaming copy (non-temporal stores) of the same bytes: German and French
// under windows-1252, Russian under windows-1251 (bench/run runs this binary a
// second time under a Russian locale for those), and ASCII beside them.
enum class Prose { Ascii, German, French, Russian };

std::u16string MakeProse(std::size_t length, Prose prose) {
  static const std::u16string kSamples[] = {
      u"The quick brown fox jumps over the lazy dog, 0123456789. ",
      u"Größere Änderungen über die Straße führen zu übermäßigem Ärger; „Bäume blühen schön“. ",
      u"L'été à Noël, où les élèves français préfèrent le café crème et la crêpe brûlée. ",
      u"Съешь же ещё этих мягких французских булок, да выпей чаю. В чащах юга жил бы цитрус? ",
  };
  const std::u16string &sample = kSamples[static_cast<int>(prose)];
  std::u16string text(length, u' ');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = sample[i % sample.size()];
  }
  return text;
}

bool PageFits(benchmark::State &state, Prose prose) {
  const kernel32::UINT wanted = prose == Prose::Russian ? 1251 : 1252;
  if (prose != Prose::Ascii && kernel32::GetACP() != wanted) {
    state.SkipWithError(prose == Prose::Russian ? "needs a Russian locale (LC_ALL=ru_RU.UTF-8)"
                                                : "needs a locale whose page is 1252");
    return false;
  }
  return true;
}

void WriteProse(benchmark::State &state, Prose prose) {
  if (PageFits(state, prose)) {
    TimeWrite(state, MakeProse(static_cast<std::size_t>(state.range(0)), prose), true);
  }
}

void ReadProse(benchmark::State &state, Prose prose) {
  if (PageFits(state, prose)) {
    TimeRead(state, MakeProse(static_cast<std::size_t>(state.range(0)), prose), true);
  }
}

void ProseSizes(benchmark::internal::Benchmark *b) {
  b->Arg(16 << 20);
}

BENCHMARK(StreamIn)->Name("copy/prose/stream_in")->Apply(ProseSizes);
BENCHMARK(StreamOut)->Name("copy/prose/stream_out")->Apply(ProseSizes);
BENCHMARK_CAPTURE(WriteProse, ascii, Prose::Ascii)
    ->Name("copy/prose/write/ascii")
    ->Apply(ProseSizes);
BENCHMARK_CAPTURE(WriteProse, german, Prose::German)
    ->Name("copy/prose/write/german")
    ->Apply(ProseSizes);
BENCHMARK_CAPTURE(WriteProse, french, Prose::French)
    ->Name("copy/prose/write/french")
    ->Apply(ProseSizes);
BENCHMARK_CAPTURE(WriteProse, russian, Prose::Russian)
    ->Name("copy/prose/write/russian")
    ->Apply(ProseSizes);
BENCHMARK_CAPTURE(ReadProse, ascii, Prose::Ascii)->Name("copy/prose/read/ascii")->Apply(ProseSizes);
BENCHMARK_CAPTURE(ReadProse, german, Prose::German)
    ->Name("copy/prose/read/german")
    ->Apply(ProseSizes);
BENCHMARK_CAPTURE(ReadProse, french, Prose::French)
    ->Name("copy/prose/read/french")
    ->Apply(ProseSizes);
BENCHMARK_CAPTURE(ReadProse, russian, Prose::Russian)
    ->Name("copy/prose/read/russian")
    ->Apply(ProseSizes);

// Every page's prose, 16 MiB both ways, through the layer's own conversions
// into and out of the view (the page named, so no locale is needed), against
// the limit kernels (limit_kernels.h) on the same text, each pair in the same
// run; the streaming copy and memcpy of 16 MiB stand beside them.
constexpr std::size_t kPageProseLength = 16 << 20;

// The text's bytes in the view, and whether they are exactly the text.
bool PutPageText(const bench::PageProse &prose, const std::u16string &text, char *view) {
  const int length = static_cast<int>(text.size());
  kernel32::BOOL usedDefault = 0;
  if (kernel32::WideCharToMultiByte(prose.page, kernel32::WC_NO_BEST_FIT_CHARS, text.data(), length,
                                    view, length, nullptr, &usedDefault) != length ||
      usedDefault) {
    return false;
  }
  std::u16string back(text.size(), u' ');
  return kernel32::MultiByteToWideChar(prose.page, 0, view, length, back.data(), length) ==
             length &&
         back == text;
}

enum class Movement { Narrow, NarrowLimit, Widen, WidenLimit };

void TimePageProse(benchmark::State &state, const bench::PageProse &prose, Movement movement) {
  SharedView &shared = View();
  const std::u16string text = bench::PageText(prose, kPageProseLength);
  if (!PutPageText(prose, text, shared.view)) {
    state.SkipWithError("the page does not hold the text exactly");
    return;
  }
  const int length = static_cast<int>(text.size());
  std::u16string target(text.size(), u' ');
  for (auto _ : state) {
    switch (movement) {
    case Movement::Narrow:
      kernel32::WideCharToMultiByte(prose.page, 0, text.data(), length, shared.view, length,
                                    nullptr, nullptr);
      break;
    case Movement::NarrowLimit:
      bench::NarrowLimit(text.data(), shared.view, text.size());
      break;
    case Movement::Widen:
      kernel32::MultiByteToWideChar(prose.page, 0, shared.view, length, target.data(), length);
      break;
    case Movement::WidenLimit:
      bench::WidenLimit(reinterpret_cast<const unsigned char *>(shared.view), target.data(),
                        text.size());
      break;
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  if ((movement == Movement::Widen && target != text) ||
      (movement == Movement::Narrow && !PutPageText(prose, text, shared.view))) {
    state.SkipWithError("the conversion did not give back the text");
  }
  state.SetLabel(bench::LimitKernelKind());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The machine's load when the run starts, for the report beside its figures.
std::string LoadAverage() {
  std::FILE *file = std::fopen("/proc/loadavg", "r");
  char line[128] = {};
  if (file) {
    if (!std::fgets(line, sizeof line, file)) {
      line[0] = 0;
    }
    std::fclose(file);
  }
  std::string load(line);
  while (!load.empty() && load.back() == '\n') {
    load.pop_back();
  }
  return load;
}

const bool kPageProseRegistered = [] {
  benchmark::AddCustomContext("loadavg", LoadAverage());
  constexpr std::pair<Movement, const char *> kMovements[] = {
      {Movement::Narrow, "narrow"},
      {Movement::NarrowLimit, "narrow_limit"},
      {Movement::Widen, "widen"},
      {Movement::WidenLimit, "widen_limit"}};
  for (const bench::PageProse &prose : bench::kPageProse) {
    for (const auto &[movement, name] : kMovements) {
      benchmark::RegisterBenchmark((std::string("copy/pages/") + name + "/" + prose.name).c_str(),
                                   [&prose, movement = movement](benchmark::State &state) {
                                     TimePageProse(state, prose, movement);
                                   })
          ->Arg(kPageProseLength);
    }
  }
  return true;
}();

BENCHMARK(StreamIn)->Name("copy/pages/stream_in")->Arg(kPageProseLength);
BENCHMARK(StreamOut)->Name("copy/pages/stream_out")->Arg(kPageProseLength);
BENCHMARK(MemcpyIn)->Name("copy/pages/memcpy_in")->Arg(kPageProseLength);
BENCHMARK(MemcpyOut)->Name("copy/pages/memcpy_out")->Arg(kPageProseLength);

} // namespace

BENCHMARK_MAIN();
