// tessel_relay: the notification relay, started by the bus on demand.
//
//   tessel_relay               serve TesselMessages (as the bus starts it)
//   tessel_relay --register    write the activation file for this program
//   tessel_relay --unregister  remove it
#include "platform/automation/class_server.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/automation/text.h"
#include "relay/relay_server.h"
#include "relay/tessel_messages_class.h"
#include "relay/tessel_messages_object.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace {

QString busName() {
  return automation::toQString(relay::kTesselMessagesClass.busName);
}

int selfRegistration(bool registering) {
  try {
    if (registering) {
      automation::registerServer(busName(), automation::runningExecutablePath());
    } else {
      automation::unregisterServer(busName());
    }
    return 0;
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "tessel_relay: %s\n", error.what());
    return 1;
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args == QStringList{QStringLiteral("--register")}) {
    return selfRegistration(true);
  }
  if (args == QStringList{QStringLiteral("--unregister")}) {
    return selfRegistration(false);
  }
  if (!args.isEmpty()) {
    std::fprintf(stderr, "usage: tessel_relay [--register | --unregister]\n");
    return 2;
  }

  relay::RelayServer relay;
  automation::ClassServer server(relay::kTesselMessagesClass, [&relay] {
    return std::make_unique<relay::TesselMessagesObject>(relay);
  });
  QObject::connect(&server, &automation::ClassServer::objectCountChanged, &relay,
                   &relay::RelayServer::setClientObjectCount);
  QObject::connect(&server, &automation::ClassServer::clientConnectionCountChanged, &relay,
                   &relay::RelayServer::setClientConnectionCount);
  // Ending gives up the name first: a client that arrives now activates a
  // fresh relay. A creation that was already on its way here when the name went
  // is served, and then this relay ends only once that client is done too.
  QObject::connect(
      &relay, &relay::RelayServer::finished, &app,
      [&relay, &server] {
        server.withdraw();
        if (relay.isIdle()) {
          QCoreApplication::quit();
        }
      },
      Qt::QueuedConnection);
  QObject::connect(&server, &automation::ClassServer::busLost, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  try {
    server.start();
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "tessel_relay: %s\n", error.what());
    return 1;
  }
  return app.exec();
}
