// SPDX-License-Identifier: MIT
// What the relay costs while it has nothing to deliver, and while a callback
// fails at every tick.
//
// Wake-ups are counted, not timed: the context switches of every thread of
// the process (/proc/PID/task/*/status) over an idle interval, against a
// minimal Qt program with a 300 ms periodic timer measured in the same run
// (what a relay whose timer always runs costs). CPU is the relay's user and
// system time over the interval, as a share of one core.
//
//   tessel_bench_idle FILE SECONDS   writes the figures as JSON to FILE
//   tessel_bench_idle --timer        the baseline: a 300 ms timer, nothing else
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/exported_object.h"
#include "platform/automation/object.h"
#include "platform/automation/text.h"
#include "platform/call_gate/call_gate.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

QString Str(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Context switches of every thread of the process: each is one time the
// thread went to sleep or was put aside, so an idle process adds none.
long long ContextSwitches(qint64 pid) {
  long long total = 0;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) {
      continue;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:") ||
          line.startsWith("nonvoluntary_ctxt_switches:")) {
        total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
      }
    }
  }
  return total;
}

// User and system time of the process, in seconds.
double CpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  // Fields 14 and 15 of stat; the split starts at field 3.
  return static_cast<double>(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Serves the event loop (incoming calls included) for the given time.
void Serve(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

bool ServeUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    Serve(std::chrono::milliseconds(5));
  }
  return true;
}

struct Interval {
  double wakeUpsPerSecond;
  double cpuShare;
};

Interval Measure(qint64 pid, std::chrono::milliseconds time) {
  const long long switches = ContextSwitches(pid);
  const double cpu = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  Serve(time);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {static_cast<double>(ContextSwitches(pid) - switches) / seconds,
          (CpuSeconds(pid) - cpu) / seconds};
}

// A reader's callback: takes every message, or refuses every call as a busy
// (modal) reader does.
class Callback : public automation::ExportedObject {
  Q_OBJECT
public:
  int received = 0;
public slots:
  void ReceiveData(const automation::WireText &) {
    if (AdmitCall()) {
      ++received;
    }
  }
};

// A callback that fails every call as an unknown method and describes itself
// in 7 MB.
class BloatedCallback : public QDBusVirtualObject {
public:
  BloatedCallback() {
    description_ = QStringLiteral("<interface name=\"org.tessel.bench.Bloated\">");
    while (description_.size() < 7 * 1024 * 1024) {
      description_ += QStringLiteral("<method name=\"Padding\"/>");
    }
    description_ += QStringLiteral("</interface>");
  }
  QString introspect(const QString &) const override { return description_; }
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.member() == QLatin1String("Introspect")) {
      connection.send(message.createReply(description_));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, "no such method"));
    }
    return true;
  }

private:
  QString description_;
};

bool Register(automation::Object &relayObject, const automation::ObjectRef &ref) {
  QVariantList args{QVariant::fromValue(ref)};
  return relayObject.InvokeByRef(Str(messages::members::kAddObjectReference), args).toBool();
}

int RunBench(const char *file, int seconds) {
  const std::chrono::milliseconds interval(seconds * 1000);
  QProcess baseline;
  baseline.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--timer")});
  if (!baseline.waitForStarted()) {
    return 1;
  }
  Serve(std::chrono::milliseconds(500));
  const Interval timer = Measure(baseline.processId(), interval);
  baseline.kill();
  baseline.waitForFinished();

  automation::Object writer = automation::Object::Create(messages::kTesselMessagesClass);
  automation::Object readerObject = automation::Object::Create(messages::kTesselMessagesClass);
  const qint64 relayPid =
      QDBusConnection::sessionBus().interface()->servicePid(writer.Ref().service).value();
  const auto store = [&](const std::u16string &message) {
    writer.SetProperty(Str(messages::members::kMMFileInfo), QVariant::fromValue(message));
  };
  Serve(std::chrono::milliseconds(500));
  const Interval connected = Measure(relayPid, interval);
  store(messages::ControlMessage(messages::ControlVerb::Start));
  const Interval pending = Measure(relayPid, interval);

  Callback callback;
  const automation::ObjectRef callbackRef = callback.ExportAt(QStringLiteral("/bench/Callback"));
  if (!Register(readerObject, callbackRef) ||
      !ServeUntil([&] { return callback.received == 1; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "tessel_bench_idle: no delivery to the callback\n");
    return 1;
  }
  const Interval delivered = Measure(relayPid, interval);

  Interval refusing{};
  {
    automation::RefuseIncomingCalls busy;
    store(messages::ControlMessage(messages::ControlVerb::Open));
    refusing = Measure(relayPid, interval);
  }
  Serve(std::chrono::milliseconds(1000));

  BloatedCallback bloated;
  const QString bloatedPath = QStringLiteral("/bench/Bloated");
  QDBusConnection::sessionBus().registerVirtualObject(bloatedPath, &bloated);
  Register(readerObject, {QDBusConnection::sessionBus().baseService(), bloatedPath});
  store(messages::ControlMessage(messages::ControlVerb::Close));
  const Interval described = Measure(relayPid, interval);

  std::ofstream out(file);
  out << "{\"seconds\": " << seconds << ", \"timer_wakeups_per_s\": " << timer.wakeUpsPerSecond
      << ", \"relay_wakeups_per_s\": {\"writer connected, nothing pending\": "
      << connected.wakeUpsPerSecond
      << ", \"a message pending, no reader\": " << pending.wakeUpsPerSecond
      << ", \"reader registered, message delivered\": " << delivered.wakeUpsPerSecond
      << "}, \"relay_cpu_share\": {\"idle, reader registered\": " << delivered.cpuShare
      << ", \"a callback that refuses every call\": " << refusing.cpuShare
      << ", \"a callback failing with a 7 MB description\": " << described.cpuShare << "}}\n";
  return out ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--timer") {
    QTimer timer;
    timer.start(300);
    return app.exec();
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: tessel_bench_idle FILE SECONDS | --timer\n");
    return 2;
  }
  try {
    return RunBench(argv[1], std::atoi(argv[2]));
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "tessel_bench_idle: %s\n", error.what());
    return 1;
  }
}

#include "relay_idle_bench.moc"
