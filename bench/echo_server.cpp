// SPDX-License-Identifier: MIT
// tessel_bench_echo: serves bench::EchoObject on the session bus until its
// standard input closes (the benchmark that started it ends or closes it).
#include "bench/echo_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bench::EchoObject echo;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QString::fromLatin1(bench::kEchoPath), &echo,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QString::fromLatin1(bench::kEchoService))) {
    std::fprintf(stderr, "tessel_bench_echo: cannot serve on the session bus\n");
    return 1;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char byte;
    if (::read(STDIN_FILENO, &byte, 1) <= 0) {
      app.quit();
    }
  });
  return app.exec();
}
