// SPDX-License-Identifier: MIT
// tessel_relay: the notification relay, started by the bus on demand.
//
//   tessel_relay               serve TesselMessages (as the bus starts it)
//   tessel_relay --register    write the activation file for this program
//   tessel_relay --unregister  remove it
//   tessel_relay --help | --version
#include "messages/tessel_messages_class.h"
#include "platform/automation/class_server.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/automation/text.h"
#include "relay/relay_server.h"
#include "relay/tessel_messages_object.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

QString BusName() {
  return automation::ToQString(messages::kTesselMessagesClass.busName);
}

int SelfRegistration(bool registering) {
  try {
    if (registering) {
      automation::RegisterServer(BusName(), automation::RunningExecutablePath());
    } else {
      automation::UnregisterServer(BusName());
    }
    return 0;
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "tessel_relay: %s\n", error.what());
    return 1;
  }
}

// Reads the command line: nullopt to serve, else the exit status to end with
// at once.
std::optional<int> ReadCommandLine(const QCoreApplication &app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Passes Tessel's notifications from the writer to the reader. The session bus starts it "
      "on demand; it has no window."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption registering(
      QStringLiteral("register"),
      QStringLiteral("Write the activation file for this program, and exit."));
  const QCommandLineOption unregistering(QStringLiteral("unregister"),
                                         QStringLiteral("Remove it, and exit."));
  parser.addOptions({registering, unregistering});
  const char *const name = "tessel_relay";
  if (!parser.parse(app.arguments())) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name, qPrintable(parser.errorText()), name);
    return 2;
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "%s: unexpected argument '%s'\nTry '%s --help'.\n", name,
                 qPrintable(parser.positionalArguments().front()), name);
    return 2;
  }
  if (parser.isSet(registering) && parser.isSet(unregistering)) {
    std::fprintf(stderr, "%s: give at most one of --register and --unregister\nTry '%s --help'.\n",
                 name, name);
    return 2;
  }
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", name, TESSEL_VERSION);
    return 0;
  }
  if (parser.isSet(registering)) {
    return SelfRegistration(true);
  }
  if (parser.isSet(unregistering)) {
    return SelfRegistration(false);
  }
  return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tessel_relay"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
  if (const auto status = ReadCommandLine(app)) {
    return *status;
  }

  relay::RelayServer relay;
  automation::ClassServer server(messages::kTesselMessagesClass, [&relay] {
    return std::make_unique<relay::TesselMessagesObject>(relay);
  });
  QObject::connect(&server, &automation::ClassServer::ObjectCountChanged, &relay,
                   &relay::RelayServer::SetClientObjectCount);
  QObject::connect(&server, &automation::ClassServer::ClientConnectionCountChanged, &relay,
                   &relay::RelayServer::SetClientConnectionCount);
  // Ending gives up the name first: a client that arrives now activates a
  // fresh relay. Finished is queued, so a creation may have been served since:
  // that client's relay must stay the one its bus name reaches, so the relay
  // does not end. From the withdrawal on, a creation that was already on its
  // way here is refused as the relay's end, and its client asks a fresh relay.
  QObject::connect(
      &relay, &relay::RelayServer::Finished, &app,
      [&relay, &server] {
        if (!relay.IsIdle()) {
          return;
        }
        server.Withdraw();
        if (relay.IsIdle()) {
          QCoreApplication::quit();
        }
      },
      Qt::QueuedConnection);
  QObject::connect(&server, &automation::ClassServer::BusLost, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  try {
    server.Start();
  } catch (const automation::Error &error) {
    std::fprintf(stderr, "tessel_relay: %s\n", error.what());
    return 1;
  }
  return app.exec();
}
