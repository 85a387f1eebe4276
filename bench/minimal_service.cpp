// SPDX-License-Identifier: MIT
// tessel_bench_minimal_service: the baseline of the relay's activation, a
// QtDBus program that the bus starts for its name, serving one object.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QObject object;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/Minimal"), &object, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.tessel.BenchMinimal"))) {
    std::fprintf(stderr, "tessel_bench_minimal_service: cannot serve on the session bus\n");
    return 1;
  }
  return QCoreApplication::exec();
}
