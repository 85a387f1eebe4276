// SPDX-License-Identifier: MIT
// Start-up: from exec to the main window mapped on a real X server, for the
// writer and the reader with the relay running (warm) and with the relay not
// running (cold: the program's first bus call starts it), against a minimal Qt
// Widgets window; the relay's activation by the bus against a minimal QtDBus
// service; and the resident size of each process against those baselines.
//
//   tessel_bench_startup FILE ROUNDS WRITER READER MINIMAL_WINDOW
// runs on $DISPLAY and the session bus, ROUNDS rounds of every kind taking
// turns, and writes the samples (milliseconds, KiB) as JSON to FILE.
#include "bench/resident_size.h"
#include "engine/create_memory_mapped_file.h"
#include "messages/tessel_messages_class.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int Fail(const std::string &what) {
  std::fprintf(stderr, "tessel_bench_startup: %s\n", what.c_str());
  return 1;
}

// Top-level windows as the X server maps them.
class MapWatch {
public:
  bool Open() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
      return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    netWmName_ = Atom("_NET_WM_NAME");
    netWmPid_ = Atom("_NET_WM_PID");
    xcb_flush(connection_);
    return true;
  }

  // Waits until a window of pid whose title contains title is mapped; the time
  // it was seen, or nothing by the deadline.
  bool WaitForMapped(pid_t pid, const std::string &title, Clock::time_point deadline,
                     Clock::time_point &seen) {
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
        std::free(event);
        if (!mapped) {
          continue;
        }
        const Clock::time_point at = Clock::now();
        if (Property(window, netWmPid_) == std::to_string(pid) &&
            Property(window, netWmName_).find(title) != std::string::npos) {
          seen = at;
          return true;
        }
      }
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return false;
  }

  void Drain() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
      std::free(event);
    }
  }

private:
  xcb_atom_t Atom(const char *name) {
    auto *reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  // A text property as text, a CARDINAL as its decimal value.
  std::string Property(xcb_window_t window, xcb_atom_t atom) {
    auto *reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string value;
    if (reply && xcb_get_property_value_length(reply) > 0) {
      const char *data = static_cast<const char *>(xcb_get_property_value(reply));
      if (reply->type == XCB_ATOM_CARDINAL) {
        value = std::to_string(*reinterpret_cast<const uint32_t *>(data));
      } else {
        value.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      }
    }
    std::free(reply);
    return value;
  }

  xcb_connection_t *connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t netWmName_ = XCB_ATOM_NONE;
  xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
};

QString RelayName() {
  return QString::fromLatin1(messages::kTesselMessagesClass.busName.data(),
                             static_cast<int>(messages::kTesselMessagesClass.busName.size()));
}

bool Running(const QString &name) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// Ends the bus-started program that owns name (started in this bench's own
// session), and waits until the name is free.
bool Stop(const QString &name) {
  if (!Running(name)) {
    return true;
  }
  const pid_t pid = bench::OwnerOfBusName(name);
  if (pid > 0) {
    ::kill(pid, SIGTERM);
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (Running(name)) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Samples {
  std::vector<double> mappedMs;
  std::vector<double> residentKb;
};

// One start of a program: exec to its window mapped, then its resident size
// once it has settled (and the relay's, when asked), then it is ended.
bool StartOnce(MapWatch &watch, const char *program, const std::string &title, Samples &samples,
               std::vector<double> *relayKb) {
  watch.Drain();
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program, program, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  Clock::time_point mapped;
  const bool ok =
      pid > 0 && watch.WaitForMapped(pid, title, start + std::chrono::seconds(30), mapped);
  if (ok) {
    samples.mappedMs.push_back(Milliseconds(mapped - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    samples.residentKb.push_back(static_cast<double>(bench::ResidentKilobytes(pid)));
    if (relayKb) {
      relayKb->push_back(
          static_cast<double>(bench::ResidentKilobytes(bench::OwnerOfBusName(RelayName()))));
    }
  }
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  return ok;
}

// The bus starting a service for its name, until the name is owned.
bool ActivateOnce(const QString &name, Samples &samples) {
  if (!Stop(name)) {
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
  call << name << 0u;
  const Clock::time_point start = Clock::now();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
  const Clock::time_point done = Clock::now();
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return false;
  }
  samples.mappedMs.push_back(Milliseconds(done - start));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  samples.residentKb.push_back(
      static_cast<double>(bench::ResidentKilobytes(bench::OwnerOfBusName(name))));
  return Stop(name);
}

std::string JsonList(const std::vector<double> &values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(values[i]);
  }
  return text + "]";
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 6) {
    return Fail("usage: tessel_bench_startup FILE ROUNDS WRITER READER MINIMAL_WINDOW");
  }
  const std::string file = argv[1];
  const int rounds = std::stoi(argv[2]);
  const char *writer = argv[3];
  const char *reader = argv[4];
  const char *minimal = argv[5];
  MapWatch watch;
  if (!watch.Open()) {
    return Fail("no X display");
  }

  // A client of its own keeps the relay running for the warm starts.
  engine::CreateMemoryMappedFile holder;
  std::map<std::string, Samples> samples;
  std::vector<double> relayKb;
  for (int round = 0; round < rounds; ++round) {
    std::int32_t error = 0;
    if (!StartOnce(watch, minimal, "Minimal Qt Widgets window", samples["minimal_window"],
                   nullptr)) {
      return Fail("the minimal window did not show");
    }
    if (!holder.OpenSendData(error)) {
      return Fail("the relay cannot be started");
    }
    if (!StartOnce(watch, writer, "Create Memory Mapped Files", samples["writer_warm"], nullptr) ||
        !StartOnce(watch, reader, "Read Memory-Mapped File", samples["reader_warm"], nullptr)) {
      return Fail("a warm start did not show its main window");
    }
    holder.CloseSendData(error);
    if (!Stop(RelayName()) ||
        !StartOnce(watch, writer, "Create Memory Mapped Files", samples["writer_cold"], &relayKb) ||
        !Stop(RelayName()) ||
        !StartOnce(watch, reader, "Read Memory-Mapped File", samples["reader_cold"], nullptr) ||
        !Stop(RelayName())) {
      return Fail("a cold start did not show its main window");
    }
    if (!ActivateOnce(QStringLiteral("org.tessel.BenchMinimal"), samples["minimal_service"]) ||
        !ActivateOnce(RelayName(), samples["relay_activation"])) {
      return Fail("an activation failed");
    }
  }

  std::ofstream out(file);
  out << "{\n  \"rounds\": " << rounds;
  for (const auto &[kind, s] : samples) {
    out << ",\n  \"" << kind << "_ms\": " << JsonList(s.mappedMs) << ",\n  \"" << kind
        << "_kb\": " << JsonList(s.residentKb);
  }
  out << ",\n  \"relay_started_by_writer_kb\": " << JsonList(relayKb) << "\n}\n";
  return out ? 0 : Fail("cannot write the results");
}
