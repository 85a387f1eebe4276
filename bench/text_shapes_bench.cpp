// SPDX-License-Identifier: MIT
// Text shapes: how long the reader's window takes to show a big text of each
// shape (CR LF pairs only, short lines, one long line without a space, NULs,
// prose), against prose of the same size in the same run. Qt's document
// costs two to three microseconds for every paragraph, and a box that gave
// every line one froze for seconds on texts made of short lines.
//
// One process holds both ends, as in the big-text benchmark: the writer's
// engine with its own relay object and the reader's main window with its own
// registration; every message crosses the bus twice. Each round writes every
// shape once, in an order shuffled for the round, after a random pause, so a
// drift of the machine's speed touches every shape alike. The figure is the
// window's own time, from the relay's call to the text painted in txtMMFile;
// the time from WriteMMFile's return (which adds the wait for the relay's
// 300 ms tick) is kept beside it.
//
//   tessel_bench_text_shapes FILE ROUNDS [SIZE_BYTES] [SHAPE...]
// SIZE_BYTES is 16 MiB by default; SHAPE is one of crlf, lines, long, nuls,
// prose (all five by default; prose is always measured, as the baseline) or
// mixed (lone CRs and LFs in turn, only when named). Writes
// the samples (milliseconds) as JSON to FILE and a summary to standard output.
#include "bench/bench_support.h"
#include "engine/create_memory_mapped_file.h"
#include "messages/messages.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::JsonList;
using bench::Milliseconds;
using bench::Pause;

constexpr char16_t kMappingName[] = u"TesselBenchTextShapes";
// A view that holds the largest text at any of the offsets used.
constexpr std::int32_t kFileKilobytes = 32768;
constexpr std::int32_t kViewKilobytes = 16448;
constexpr int kOffsets = 64;
// A shape that froze the window before takes about half a minute a text.
constexpr int kShowTimeoutMs = 600000;

struct Shape {
  const char *name;
  std::u16string pattern;
  bool byDefault = true;
};

const std::vector<Shape> &Shapes() {
  static const std::vector<Shape> kShapes = {
      {"prose", u"Shared memory text written by the writer, read by the reader. "},
      {"crlf", u"\r\n"},
      {"lines", u"Short line, read.\r\n"},
      {"long", u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"nuls", std::u16string(1, u'\0')},
      // No goal: lone CRs and LFs in turn stay mixed in the reader (which
      // shows CR LF as LF), and the box gives each change of kind a run.
      {"mixed", u"Short line,\rthen another.\n", false},
  };
  return kShapes;
}

std::u16string Repeated(const std::u16string &pattern, std::size_t size) {
  std::u16string text(size, u' ');
  for (std::size_t i = 0; i < size; ++i) {
    text[i] = pattern[i % pattern.size()];
  }
  return text;
}

// What the reader shows for a text: in quotes, NULs as spaces, CR LF as one
// line break.
QString Shown(const std::u16string &text) {
  QString shown = QString::fromStdU16String(text);
  shown.replace(QChar(u'\0'), QChar(u' '));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return QStringLiteral("\"") + shown + QStringLiteral("\"");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Samples {
  std::vector<double> readerMs;
  std::vector<double> shownMs;
  int textsRight = 0;
};

int Fail(const char *what) {
  std::fprintf(stderr, "tessel_bench_text_shapes: %s\n", what);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    return Fail("usage: tessel_bench_text_shapes FILE ROUNDS [SIZE_BYTES] [SHAPE...]");
  }
  const std::string file = argv[1];
  const int rounds = std::stoi(argv[2]);
  const std::size_t size = argc > 3 ? std::stoul(argv[3]) : std::size_t{16} * 1024 * 1024;
  std::vector<const Shape *> shapes;
  for (const Shape &shape : Shapes()) {
    bool wanted = (argc <= 4 && shape.byDefault) || std::string(shape.name) == "prose";
    for (int i = 4; i < argc; ++i) {
      wanted = wanted || std::string(argv[i]) == shape.name;
    }
    if (wanted) {
      shapes.push_back(&shape);
    }
  }

  reader::CallbackLink link;
  reader::frmMemoryMappedFile window(link);
  bench::Probe probe;
  engine::CreateMemoryMappedFile writer;
  std::unique_ptr<bench::BenchCallback> standIn;
  if (const char *failed =
          bench::ConnectWriterAndWindow(link, window, probe, writer, kFileKilobytes, kViewKilobytes,
                                        kMappingName, "tessel_bench_text_shapes", standIn)) {
    return Fail(failed);
  }
  std::int32_t linkError = 0;

  std::map<std::string, std::u16string> texts;
  std::map<std::string, QString> expected;
  for (const Shape *shape : shapes) {
    texts[shape->name] = Repeated(shape->pattern, size);
    expected[shape->name] = Shown(texts[shape->name]);
  }
  std::mt19937 random(21);
  std::uniform_int_distribution<int> pauseMs(0, 299);
  std::map<std::string, Samples> samples;
  std::vector<std::map<std::string, double>> roundMs;
  int write = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<const Shape *> order = shapes;
    std::shuffle(order.begin(), order.end(), random);
    roundMs.emplace_back();
    for (const Shape *shape : order) {
      Pause(pauseMs(random));
      Clock::time_point started;
      Clock::time_point after;
      if (const char *failed =
              bench::WriteAndWait(writer, probe, 4 * (write++ % kOffsets), texts[shape->name],
                                  kShowTimeoutMs, started, after)) {
        return Fail(failed);
      }
      Samples &s = samples[shape->name];
      s.readerMs.push_back(Milliseconds(probe.shown - probe.received));
      s.shownMs.push_back(Milliseconds(probe.shown - after));
      roundMs.back()[shape->name] = s.readerMs.back();
      if (window.txtMMFile()->toPlainText() == expected[shape->name]) {
        ++s.textsRight;
      }
      std::fprintf(stderr, "tessel_bench_text_shapes: round %d %s: window %.1f ms\n", round,
                   shape->name, s.readerMs.back());
    }
  }

  std::ofstream out(file);
  out << "{\n  \"callback\": \"" << (standIn ? "stand-in" : "reader") << "\",\n  \"size\": " << size
      << ",\n  \"shapes\": {";
  const double prose = Median(samples["prose"].readerMs);
  std::printf("%-6s %12s %12s %10s %10s %s\n", "shape", "window med", "vs prose", "round max",
              "shown med", "right");
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const std::string name = shapes[i]->name;
    const Samples &s = samples[name];
    // The worst of the rounds' own ratios, each against the prose of its round.
    double worst = 0;
    for (const auto &round : roundMs) {
      worst = std::max(worst, round.at(name) / round.at("prose"));
    }
    out << (i ? "," : "") << "\n    \"" << name << "\": {\"texts_right\": " << s.textsRight
        << ", \"reader_ms\": " << JsonList(s.readerMs) << ", \"shown_ms\": " << JsonList(s.shownMs)
        << "}";
    std::printf("%-6s %9.1f ms %11.2fx %9.2fx %7.1f ms %d/%zu\n", name.c_str(), Median(s.readerMs),
                Median(s.readerMs) / prose, worst, Median(s.shownMs), s.textsRight,
                s.readerMs.size());
  }
  out << "\n  }\n}\n";

  bench::DropStandIn(link, standIn);
  window.close();
  writer.CloseMMFile();
  writer.CloseSendData(linkError);
  return out ? 0 : Fail("cannot write the results");
}
