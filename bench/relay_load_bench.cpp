// SPDX-License-Identifier: MIT
// An honest writer and reader while many other connections fill the relay and
// then leave at once.
//
// Loader processes open CONNECTIONS bus connections between them, and each
// connection asks the relay for OBJECTS objects; once all are made, every
// loader is killed at the same moment. Throughout, this process times an
// honest CreateInstance (and its release) and a writer's store of MMFileInfo,
// and keeps a callback registered as the reader: the longest time between two
// of its deliveries, while stores go on, shows whether the reader kept hearing
// the writer. Every figure is set against the same measures on the idle relay
// earlier in the same run. A third measure, a Peer.Ping to the relay's
// connection (answered by its bus library without reaching the relay's own
// code), times what the bus itself costs in each phase: the daemon walks all
// its connections at each turn of its loop, so it slows down with 1 000 of them
// whatever the relay does.
//
//   tessel_bench_relay_load FILE CONNECTIONS OBJECTS SAMPLES   writes JSON to FILE
//   tessel_bench_relay_load --load CONNECTIONS OBJECTS         one loader process
#include "bench/resident_size.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/class_id.h"
#include "platform/automation/error.h"
#include "platform/automation/exported_object.h"
#include "platform/automation/object.h"
#include "platform/automation/text.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How many connections one loader process opens.
constexpr int kConnectionsPerLoader = 100;

QString Str(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void Serve(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

bool ServeUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) {
      return false;
    }
    Serve(std::chrono::milliseconds(5));
  }
  return true;
}

// A loader: opens its connections and on each asks for its objects one after
// the other, as a client of the automation layer does (all connections at
// once); prints "made N refused M" and holds them until it is killed.
int RunLoader(int connections, int objects) {
  std::vector<QDBusConnection> buses;
  for (int i = 0; i < connections; ++i) {
    buses.push_back(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                  QStringLiteral("load%1").arg(i)));
    if (!buses.back().isConnected()) {
      std::printf("error connection %d: %s\n", i, qPrintable(buses.back().lastError().message()));
      std::fflush(stdout);
      return 1;
    }
  }
  int made = 0;
  int refused = 0;
  int waiting = 0;
  QDBusMessage create = QDBusMessage::createMethodCall(
      Str(messages::kTesselMessagesClass.busName), Str(messages::kTesselMessagesClass.factoryPath),
      Str(automation::names::kFactoryInterface), Str(automation::names::kCreateInstance));
  create.setAutoStartService(false);
  std::function<void(QDBusConnection &, int)> ask = [&](QDBusConnection &bus, int left) {
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(create, 120000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&, watcher, left] {
      ++(watcher->isError() ? refused : made);
      watcher->deleteLater();
      if (left > 1) {
        ask(bus, left - 1);
      } else {
        --waiting;
      }
    });
  };
  for (QDBusConnection &bus : buses) {
    ++waiting;
    ask(bus, objects);
  }
  ServeUntil([&] { return waiting == 0; }, std::chrono::minutes(5));
  std::printf("made %d refused %d\n", made, refused);
  std::fflush(stdout);
  return QCoreApplication::exec();
}

// The honest reader's callback: when each delivery came.
class Callback : public automation::ExportedObject {
  Q_OBJECT
public:
  std::vector<Clock::time_point> deliveries;

public slots:
  void ReceiveData(const automation::WireText &) {
    if (AdmitCall()) {
      deliveries.push_back(Clock::now());
    }
  }
};

struct Phase {
  std::string name;
  std::vector<double> createMs;
  std::vector<double> storeMs;
  std::vector<double> pingMs;
  int failures = 0;
  double longestGapMs = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Max(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class Driver {
public:
  Driver() {
    writer_ = automation::Object::Create(messages::kTesselMessagesClass);
    readerObject_ = automation::Object::Create(messages::kTesselMessagesClass);
    QVariantList args{QVariant::fromValue(callback_.ExportAt(QStringLiteral("/bench/Reader")))};
    readerObject_.InvokeByRef(Str(messages::members::kAddObjectReference), args);
    relayPid_ = bench::OwnerOfBusName(Str(messages::kTesselMessagesClass.busName));
    ping_ = QDBusMessage::createMethodCall(writer_.Ref().service, QStringLiteral("/"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"),
                                           QStringLiteral("Ping"));
  }

  pid_t RelayPid() const { return relayPid_; }

  // One honest creation and release, then one store; false when one failed.
  bool SampleOnce(Phase &phase) {
    try {
      QElapsedTimer clock;
      clock.start();
      automation::Object honest = automation::Object::Create(messages::kTesselMessagesClass);
      phase.createMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      honest.Release();
      const std::u16string message =
          messages::ControlMessage(u"LOAD" + std::u16string(1, u'0' + (stores_++ % 10)));
      clock.restart();
      writer_.SetProperty(Str(messages::members::kMMFileInfo), QVariant::fromValue(message));
      phase.storeMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      clock.restart();
      const QDBusMessage pong = QDBusConnection::sessionBus().call(ping_, QDBus::Block, 10000);
      phase.pingMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      return pong.type() == QDBusMessage::ReplyMessage;
    } catch (const automation::Error &error) {
      ++phase.failures;
      std::fprintf(stderr, "%s: %s\n", phase.name.c_str(), error.what());
      return false;
    }
  }

  // Samples until done() (at least `least` samples) and measures the longest
  // time the reader went without a delivery meanwhile.
  Phase Run(const std::string &name, int least, const std::function<bool()> &done) {
    Phase phase{name, {}, {}, {}, 0, 0};
    const auto start = Clock::now();
    const std::size_t firstDelivery = callback_.deliveries.size();
    for (int i = 0; i < least || !done(); ++i) {
      SampleOnce(phase);
      // A pause between samples, as a writer's user leaves between writes.
      Serve(std::chrono::milliseconds(20));
    }
    const auto end = Clock::now();
    auto last = start;
    for (std::size_t i = firstDelivery; i < callback_.deliveries.size(); ++i) {
      phase.longestGapMs = std::max(phase.longestGapMs, Ms(callback_.deliveries[i] - last));
      last = callback_.deliveries[i];
    }
    phase.longestGapMs = std::max(phase.longestGapMs, Ms(end - last));
    return phase;
  }

private:
  automation::Object writer_;
  automation::Object readerObject_;
  Callback callback_;
  QDBusMessage ping_;
  pid_t relayPid_ = -1;
  int stores_ = 0;
};

void WritePhase(std::ofstream &out, const Phase &phase, const Phase &idle) {
  const auto ratio = [](double value, double base) { return base > 0 ? value / base : 0; };
  out << "\"" << phase.name << "\": {\"samples\": " << phase.createMs.size()
      << ", \"failures\": " << phase.failures
      << ", \"create_median_ms\": " << Median(phase.createMs)
      << ", \"create_max_ms\": " << Max(phase.createMs)
      << ", \"store_median_ms\": " << Median(phase.storeMs)
      << ", \"store_max_ms\": " << Max(phase.storeMs)
      << ", \"create_median_ratio\": " << ratio(Median(phase.createMs), Median(idle.createMs))
      << ", \"store_median_ratio\": " << ratio(Median(phase.storeMs), Median(idle.storeMs))
      << ", \"bus_ping_median_ms\": " << Median(phase.pingMs)
      << ", \"bus_ping_median_ratio\": " << ratio(Median(phase.pingMs), Median(idle.pingMs))
      << ", \"longest_delivery_gap_ms\": " << phase.longestGapMs << "}";
  std::printf("%-8s %4zu samples %2d failed | create %6.2f ms x%5.2f max %8.1f | store %6.2f ms "
              "x%5.2f max %8.1f | bus ping %6.2f ms x%5.2f | longest gap between deliveries "
              "%6.0f ms\n",
              phase.name.c_str(), phase.createMs.size(), phase.failures, Median(phase.createMs),
              ratio(Median(phase.createMs), Median(idle.createMs)), Max(phase.createMs),
              Median(phase.storeMs), ratio(Median(phase.storeMs), Median(idle.storeMs)),
              Max(phase.storeMs), Median(phase.pingMs),
              ratio(Median(phase.pingMs), Median(idle.pingMs)), phase.longestGapMs);
}

int RunBench(const char *file, int connections, int objects, int samples) {
  Driver driver;
  if (driver.RelayPid() <= 0) {
    std::fprintf(stderr, "tessel_bench_relay_load: no relay\n");
    return 1;
  }
  Serve(std::chrono::milliseconds(500));
  std::vector<Phase> phases;
  phases.push_back(driver.Run("idle", samples, [] { return true; }));
  const long idleKb = bench::ResidentKilobytes(driver.RelayPid());

  std::vector<std::unique_ptr<QProcess>> loaders;
  for (int left = connections; left > 0; left -= kConnectionsPerLoader) {
    loaders.push_back(std::make_unique<QProcess>());
    loaders.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loaders.back()->start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--load"),
                           QString::number(std::min(left, kConnectionsPerLoader)),
                           QString::number(objects)});
  }
  int made = 0;
  int refused = 0;
  std::vector<bool> reported(loaders.size(), false);
  const auto allMade = [&] {
    for (std::size_t i = 0; i < loaders.size(); ++i) {
      if (!reported[i] && loaders[i]->canReadLine()) {
        const QStringList words = QString::fromLatin1(loaders[i]->readLine()).split(' ');
        made += words.value(1).toInt();
        refused += words.value(3).toInt();
        reported[i] = true;
      }
    }
    return std::all_of(reported.begin(), reported.end(), [](bool r) { return r; });
  };
  phases.push_back(driver.Run("making", 1, allMade));
  const long heldKb = bench::ResidentKilobytes(driver.RelayPid());
  phases.push_back(driver.Run("held", samples, [] { return true; }));

  // All at once: the bus sees every connection of every loader end together.
  for (auto &loader : loaders) {
    ::kill(static_cast<pid_t>(loader->processId()), SIGKILL);
  }
  phases.push_back(driver.Run("dropped", samples, [] { return true; }));
  for (auto &loader : loaders) {
    loader->waitForFinished();
  }
  phases.push_back(driver.Run("after", samples, [] { return true; }));
  const long afterKb = bench::ResidentKilobytes(driver.RelayPid());

  std::printf("%d connections x %d objects: %d made, %d refused; relay %ld kB idle, %ld kB "
              "held, %ld kB after\n",
              connections, objects, made, refused, idleKb, heldKb, afterKb);
  std::ofstream out(file);
  out << "{\"connections\": " << connections << ", \"objects_per_connection\": " << objects
      << ", \"made\": " << made << ", \"refused\": " << refused
      << ", \"relay_kb\": {\"idle\": " << idleKb << ", \"held\": " << heldKb
      << ", \"after\": " << afterKb << "}, \"phases\": {";
  for (std::size_t i = 0; i < phases.size(); ++i) {
    if (i > 0) {
      out << ", ";
    }
    WritePhase(out, phases[i], phases.front());
  }
  out << "}}\n";
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("--load")) {
    return RunLoader(args[2].toInt(), args[3].toInt());
  }
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: tessel_bench_relay_load FILE CONNECTIONS OBJECTS SAMPLES\n"
                         "       tessel_bench_relay_load --load CONNECTIONS OBJECTS\n");
    return 2;
  }
  return RunBench(argv[1], args[2].toInt(), args[3].toInt(), args[4].toInt());
}

#include "relay_load_bench.moc"
