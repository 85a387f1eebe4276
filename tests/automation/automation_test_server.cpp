// SPDX-License-Identifier: MIT
// automation_test_server: serves the Echo test class, as the bus starts it.
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "tests/automation/echo_server.h"

#include <QCoreApplication>
#include <cstdio>

namespace echo {

// Keeps a reference to the caller's pointer variable, not a copy of its value, so Server() yields
// whatever the variable holds at the time of the call. The variable must therefore outlive the
// object. The adaptor is a child of this object, which deletes it.
EchoObject::EchoObject(automation::ClassServer *&server) : server_(server) {
  new EchoAdaptor(this);
}

int EchoAdaptor::CallBack(const automation::ObjectRef &target, const QList<ushort> &text) {
  try {
    automation::Object::Bind(target).Invoke(QStringLiteral("ReceiveData"),
                                            {QVariant::fromValue(automation::FromWire(text))});
    return 0;
  } catch (const automation::Error &error) {
    // The failure goes back as the reply's value, so the caller can compare the number itself.
    return error.Number();
  }
}

} // namespace echo

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Null at first because the factory must exist before the server does; it is filled in before
  // Start().
  automation::ClassServer *serverPointer = nullptr;
  automation::ClassServer server(
      echo::kEchoClass,
      [&serverPointer] { return std::make_unique<echo::EchoObject>(serverPointer); },
      {automation::kMaxObjectsPerClient, echo::kEchoMaxObjects});
  serverPointer = &server;
  QObject::connect(&server, &automation::ClassServer::BusLost, &app, &QCoreApplication::quit);
  try {
    server.Start();
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "automation_test_server: %s\n", error.what());
    return 1;
  }
  return app.exec();
}
