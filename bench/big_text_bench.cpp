// SPDX-License-Identifier: MIT
// Big texts: the time from WriteMMFile's return to the text shown in the
// reader's txtMMFile, for texts of 64 KiB, 1 MiB and 16 MiB, with spaces and
// without, against the relay's 300 ms tick.
//
// One process holds both ends, as in the delivery benchmark: the writer's
// engine with its own relay object, and the reader's main window with its own
// registration and callback object; every message crosses the bus twice and
// the relay's timer decides when. Each write follows a random pause, so writes
// fall at random points of the tick. A window that needs longer than the
// relay's call timeout gets the same message again; the bench passes only the
// first delivery of each message on to the window.
//
//   tessel_bench_big_text FILE SAMPLES BUDGET_SECONDS [CASE...]
// CASE is the size in bytes followed by "s" (with spaces) or "n" (none), for
// example 1048576n; all six by default. A case stops taking samples once it
// has spent BUDGET_SECONDS (after its first sample). Writes the samples
// (milliseconds) as JSON to FILE, with the time the reader's window took for
// each message on its own.
#include "bench/bench_support.h"
#include "engine/create_memory_mapped_file.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::JsonList;
using bench::Milliseconds;
using bench::Pause;
using bench::WaitFor;

constexpr char16_t kMappingName[] = u"TesselBenchBigText";
// A view that holds the largest text at any of the offsets used.
constexpr std::int32_t kFileKilobytes = 32768;
constexpr std::int32_t kViewKilobytes = 16448;
constexpr int kOffsets = 64;

// Prose with a space every few characters, or one word of letters.
std::u16string BigText(std::size_t size, bool spaces) {
  const std::u16string prose = u"Shared memory text written by the writer, read by the reader. ";
  const std::u16string letters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::u16string &pattern = spaces ? prose : letters;
  std::u16string text(size, u' ');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = pattern[i % pattern.size()];
  }
  return text;
}

struct Case {
  std::size_t size;
  bool spaces;
  std::string Name() const { return std::to_string(size) + (spaces ? "s" : "n"); }
};

int Fail(const char *what) {
  std::fprintf(stderr, "tessel_bench_big_text: %s\n", what);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 4) {
    return Fail("usage: tessel_bench_big_text FILE SAMPLES BUDGET_SECONDS [CASE...]");
  }
  const std::string file = argv[1];
  const int samples = std::stoi(argv[2]);
  const double budgetMs = std::stod(argv[3]) * 1000.0;
  std::vector<Case> cases;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    cases.push_back({std::stoul(arg), arg.back() == 's'});
  }
  if (cases.empty()) {
    for (const std::size_t size :
         {std::size_t{65536}, std::size_t{1048576}, std::size_t{16777216}}) {
      for (const bool spaces : {true, false}) {
        cases.push_back({size, spaces});
      }
    }
  }

  reader::CallbackLink link;
  reader::frmMemoryMappedFile window(link);
  bench::Probe probe;
  engine::CreateMemoryMappedFile writer;
  std::unique_ptr<bench::BenchCallback> standIn;
  if (const char *failed =
          bench::ConnectWriterAndWindow(link, window, probe, writer, kFileKilobytes, kViewKilobytes,
                                        kMappingName, "tessel_bench_big_text", standIn)) {
    return Fail(failed);
  }
  std::int32_t linkError = 0;

  std::mt19937 random(12);
  std::uniform_int_distribution<int> pauseMs(0, 299);
  std::ofstream out(file);
  out << "{\n  \"callback\": \"" << (standIn ? "stand-in" : "reader") << "\",\n  \"cases\": {";
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case &shape = cases[c];
    const std::u16string text = BigText(shape.size, shape.spaces);
    const QString expectedStart =
        QStringLiteral("\"") + QString::fromStdU16String(text.substr(0, 40));
    std::vector<double> shownMs;
    std::vector<double> readerMs;
    int textsRight = 0;
    double spentMs = 0;
    for (int i = 0; i < samples && (i == 0 || spentMs < budgetMs); ++i) {
      Pause(pauseMs(random));
      Clock::time_point started;
      Clock::time_point after;
      if (const char *failed = bench::WriteAndWait(writer, probe, 4 * (i % kOffsets), text, 1800000,
                                                   started, after)) {
        return Fail(failed);
      }
      shownMs.push_back(Milliseconds(probe.shown - after));
      readerMs.push_back(Milliseconds(probe.shown - probe.received));
      spentMs += Milliseconds(Clock::now() - started);
      const QString shown = window.txtMMFile()->toPlainText();
      if (shown.size() == static_cast<qsizetype>(shape.size) + 2 &&
          shown.startsWith(expectedStart)) {
        ++textsRight;
      }
      std::fprintf(stderr, "tessel_bench_big_text: %s sample %d: %.1f ms\n", shape.Name().c_str(),
                   i, shownMs.back());
    }
    out << (c ? "," : "") << "\n    \"" << shape.Name() << "\": {\"size\": " << shape.size
        << ", \"spaces\": " << (shape.spaces ? "true" : "false")
        << ", \"texts_right\": " << textsRight << ", \"shown_ms\": " << JsonList(shownMs)
        << ", \"reader_ms\": " << JsonList(readerMs) << "}";
    out.flush();
  }
  out << "\n  }\n}\n";

  bench::DropStandIn(link, standIn);
  window.close();
  writer.CloseMMFile();
  writer.CloseSendData(linkError);
  return out ? 0 : Fail("cannot write the results");
}
