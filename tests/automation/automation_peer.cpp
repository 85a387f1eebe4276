// SPDX-License-Identifier: MIT
// automation_peer: a second client process for the layer's tests.
//
//   automation_peer hold BUSNAME FACTORYPATH INTERFACE
//     creates one object, prints "ready SERVICE PATH" and holds it until killed.
//   automation_peer fill BUSNAME FACTORYPATH INTERFACE
//     creates objects until a creation fails, prints "made N error NUMBER" and
//     holds them until killed.
#include "platform/automation/error.h"
#include "platform/automation/object.h"

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 5 || (args[1] != QLatin1String("hold") && args[1] != QLatin1String("fill"))) {
    std::fprintf(stderr, "usage: automation_peer hold|fill BUSNAME FACTORYPATH INTERFACE\n");
    return 2;
  }
  const std::string bus = args[2].toStdString(), factory = args[3].toStdString(),
                    iface = args[4].toStdString();
  if (args[1] == QLatin1String("fill")) {
    std::vector<automation::Object> held;
    for (;;) {
      try {
        held.push_back(automation::Object::Create({bus, factory, iface}));
      } catch (const automation::Error &error) {
        std::printf("made %zu error %d\n", held.size(), error.Number());
        std::fflush(stdout);
        return app.exec();
      }
    }
  }
  try {
    automation::Object object = automation::Object::Create({bus, factory, iface});
    std::printf("ready %s %s\n", qPrintable(object.Ref().service), qPrintable(object.Ref().path));
    std::fflush(stdout);
    return app.exec();
  } catch (const automation::Error &error) {
    std::printf("error %d %s\n", error.Number(), error.what());
    return 1;
  }
}
