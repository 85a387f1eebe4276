// SPDX-License-Identifier: MIT
// automation_peer: a second client process for the layer's tests.
//
//   automation_peer hold BUSNAME FACTORYPATH INTERFACE
//     creates one object, prints "ready SERVICE PATH" and holds it until killed.
#include "platform/automation/error.h"
#include "platform/automation/object.h"

#include <QCoreApplication>
#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 5 || args[1] != QLatin1String("hold")) {
    std::fprintf(stderr, "usage: automation_peer hold BUSNAME FACTORYPATH INTERFACE\n");
    return 2;
  }
  const std::string bus = args[2].toStdString(), factory = args[3].toStdString(),
                    iface = args[4].toStdString();
  try {
    automation::Object object = automation::Object::create({bus, factory, iface});
    std::printf("ready %s %s\n", qPrintable(object.ref().service), qPrintable(object.ref().path));
    std::fflush(stdout);
    return app.exec();
  } catch (const automation::Error &error) {
    std::printf("error %d %s\n", error.number(), error.what());
    return 1;
  }
}
