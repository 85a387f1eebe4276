// SPDX-License-Identifier: MIT
// automation_test_server: serves the Echo test class, as the bus starts it.
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "tests/automation/echo_server.h"

#include <QCoreApplication>
#include <cstdio>

namespace echo {

// Runs as a process that creates Echo objects on request through a ClassServer and quits when the
// bus is lost. Its CallBack makes the server a client in turn, calling the given target before it
// answers its own caller.
EchoObject::EchoObject(automation::ClassServer *&server) : server_(server) {
  new EchoAdaptor(this);
}

int EchoAdaptor::CallBack(const automation::ObjectRef &target, const QList<ushort> &text) {
  try {
    automation::Object::bind(target).invoke(QStringLiteral("ReceiveData"),
                                            {QVariant::fromValue(automation::fromWire(text))});
    return 0;
  } catch (const automation::Error &error) {
    // Returned, not rethrown, so the caller can tell the target's failure from a failure of
    // CallBack itself.
    return error.number();
  }
}

} // namespace echo

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  automation::ClassServer *serverPointer = nullptr;
  automation::ClassServer server(echo::kEchoClass, [&serverPointer] {
    return std::make_unique<echo::EchoObject>(serverPointer);
  });
  // Must precede start(), after which objects may be created and ask for the server.
  serverPointer = &server;
  QObject::connect(&server, &automation::ClassServer::busLost, &app, &QCoreApplication::quit);
  try {
    server.start();
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "automation_test_server: %s\n", error.what());
    return 1;
  }
  return app.exec();
}
