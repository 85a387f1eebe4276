// SPDX-License-Identifier: MIT
// Delivery as the user sees it: from the press of Write MM File to the text
// painted in the reader's window.
//
// The real writer window runs in this process and the real reader in a
// process of its own (tessel_bench_reader_probe), both on the X display. Each
// press is a real one: an XTest button press and release on the button's
// centre, which the X server delivers to the writer as it would a mouse's.
// Three moments are taken on the one monotonic clock: the press is sent, the
// writer's handler (with its WriteMMFile and the announcement) has returned,
// and the reader has painted the announced offset. Each press waits for a
// random pause first, so presses fall at random points of the relay's tick.
//
//   tessel_bench_press FILE MESSAGES PROBE
// writes the samples (milliseconds) as JSON to FILE.
#include "bench/bench_support.h"
#include "writer/start_writer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using bench::Clock;
using bench::JsonList;
using bench::Pause;
using bench::WaitFor;

int Fail(const char *what) {
  std::fprintf(stderr, "tessel_bench_press: %s\n", what);
  return 1;
}

double At(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// A press and release of the first mouse button at a point of the screen,
// through the X server's test extension.
class XTestMouse {
public:
  XTestMouse() : connection_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(connection_)) {
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
  }
  ~XTestMouse() { xcb_disconnect(connection_); }
  XTestMouse(const XTestMouse &) = delete;
  XTestMouse &operator=(const XTestMouse &) = delete;

  bool Connected() const { return !xcb_connection_has_error(connection_); }

  void Click(const QPoint &at) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
  }

private:
  xcb_connection_t *connection_;
  xcb_window_t root_ = XCB_NONE;
};

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    return Fail("usage: tessel_bench_press FILE MESSAGES PROBE");
  }
  const std::string file = argv[1];
  const int messages = std::stoi(argv[2]);
  XTestMouse mouse;
  if (!mouse.Connected()) {
    return Fail("no X display");
  }

  QProcess probe;
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QString::fromLocal8Bit(argv[3]), {});
  if (!probe.waitForReadyRead(30000) || !probe.readLine().startsWith("ready")) {
    return Fail("the reader did not start");
  }
  // The monotonic time each offset was shown at, as the reader reported it.
  bench::ShownOffsets shown;

  const std::unique_ptr<QWidget> window = writer::StartWriter();
  if (!window) {
    return Fail("the writer did not start");
  }
  auto *open = window->findChild<QPushButton *>(QStringLiteral("cmdOpenMMFile"));
  auto *write = window->findChild<QPushButton *>(QStringLiteral("cmdWriteMMFile"));
  auto *offsetBox = window->findChild<QLineEdit *>(QStringLiteral("txtOffsetMappedBytes"));
  if (!open || !write || !offsetBox) {
    return Fail("the writer's window lacks its controls");
  }
  open->click();
  if (!WaitFor([&] { return write->isEnabled(); }, 5000)) {
    return Fail("Open MM File did not open the mapping");
  }
  // Connected after the window's own handler, so this runs once it returned.
  Clock::time_point returned{};
  QObject::connect(write, &QAbstractButton::clicked, [&] { returned = Clock::now(); });

  std::mt19937 random(8);
  std::uniform_int_distribution<int> pauseMs(0, 299);
  std::vector<double> fromPressMs, fromReturnMs;
  for (int i = 0; i < messages; ++i) {
    // Offsets 4 apart and never 0, which the reader shows before any message.
    const int offset = 4 * (1 + i % 64);
    offsetBox->setText(QString::number(offset));
    Pause(pauseMs(random));
    shown.Read(probe);
    shown.Clear();
    returned = {};
    const QPoint centre = write->mapToGlobal(write->rect().center());
    const Clock::time_point pressed = Clock::now();
    mouse.Click(centre);
    const double at =
        shown.WaitForShown(probe, offset, 5000, [&] { return returned != Clock::time_point{}; });
    if (at == 0) {
      return Fail("a press was not shown within 5 s");
    }
    fromPressMs.push_back(at - At(pressed));
    fromReturnMs.push_back(at - At(returned));
  }
  probe.kill();
  probe.waitForFinished(5000);
  std::ofstream out(file);
  out << "{\n  \"messages\": " << messages << ",\n  \"from_press_ms\": " << JsonList(fromPressMs)
      << ",\n  \"from_return_ms\": " << JsonList(fromReturnMs) << "\n}\n";
  return out ? 0 : Fail("cannot write the results");
}
