// SPDX-License-Identifier: MIT
#include "desktop/relay_remedy.h"

#include "engine/system_calls.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/automation/text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace desktop {
namespace {

QString RelayBusName() {
  return automation::ToQString(messages::kTesselMessagesClass.busName);
}

const QString kReRegister =
    QStringLiteral("Install Tessel again, or register a relay that you built with "
                   "\"tessel_relay --register\" (run from the build tree: build/relay/tessel_relay "
                   "--register).");

} // namespace

QString RelayRemedy(std::int32_t number) {
  namespace hr = automation::hresult;
  switch (number) {
  case hr::REGDB_E_CLASSNOTREG:
    return QStringLiteral("The message server (tessel_relay) is not installed or not registered "
                          "with the session bus, so nothing passes the writer's messages on. ") +
           kReRegister;
  case hr::CO_E_SERVER_EXEC_FAILURE:
  case hr::RPC_E_TIMEOUT: {
    // Only these two name the program that the bus was told to start: the
    // session's activation files are read for them alone.
    const std::optional<automation::Activation> activation =
        automation::FindActivation(RelayBusName());
    if (activation && !QFileInfo(activation->program).isExecutable()) {
      return QStringLiteral("The session bus is told to start %1 (by %2), but there is no such "
                            "program any more. ")
                 .arg(activation->program.isEmpty() ? QStringLiteral("nothing")
                                                    : activation->program,
                      activation->file) +
             kReRegister;
    }
    return QStringLiteral("The session bus could not start the message server%1, or it did not "
                          "answer in time. Its output went where the session bus writes its own: "
                          "on a desktop with systemd, see \"journalctl --user -b\"; otherwise the "
                          "standard error of the session's dbus-daemon.")
        .arg(activation ? QStringLiteral(" (%1)").arg(activation->program) : QString());
  }
  case hr::RPC_S_SERVER_UNAVAILABLE:
  case hr::RPC_E_DISCONNECTED:
    return QStringLiteral("The message server, or the session bus itself, is gone. Start the "
                          "program again once the desktop session is running; the bus then "
                          "starts a new message server.");
  default:
    return QString();
  }
}

void ReportRelayFailure(const QString &what, std::int32_t number) {
  const QString text =
      QString::fromStdU16String(engine::SystemErrorText(static_cast<kernel32::DWORD>(number)));
  std::fprintf(stderr, "%s: %s: error 0x%08X (%d): %s\n",
               qPrintable(QCoreApplication::applicationName()), qPrintable(what),
               static_cast<unsigned>(number), number, qPrintable(text));
}

} // namespace desktop
