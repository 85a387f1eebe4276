// SPDX-License-Identifier: MIT
#include "desktop/relay_remedy.h"

#include "engine/system_calls.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/automation/text.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace desktop {
namespace {

// Turns an automation error number into advice for a message box and into a line for the log.
// RelayRemedy chooses the text by number. For the two numbers that mean a failed or unanswered
// start it also looks up the activation entries under the relay's bus name, and passes them to
// ProgramGone if the first cannot run. ProgramGone words the cure by whose registration that first
// entry is. Nothing is kept between calls, so each call to RelayRemedy sees the entries as they
// are then.
QString RelayBusName() {
  return automation::ToQString(messages::kTesselMessagesClass.busName);
}

// An entry that names no program counts as one that cannot run, the same as a path that is missing
// or not executable.
bool Runs(const automation::Activation &activation) {
  return !activation.program.isEmpty() && QFileInfo(activation.program).isExecutable();
}

QString ProgramName(const automation::Activation &activation) {
  return activation.program.isEmpty() ? QStringLiteral("nothing") : activation.program;
}

// What follows once the relay is there: whether the window finds it by itself.
QString Afterwards(RemedyFor window) {
  return window == RemedyFor::Writer
             ? QStringLiteral(" The writer then links to it at its next Open MM File, without a "
                              "restart.")
             : QStringLiteral(" Then start the reader again: it registers with the message "
                              "server only as it starts.");
}

// The program that the bus is told to start is gone. Which file named it
// decides what helps: a registration of the user's own is removed or written
// again, an installed one is installed again.
QString ProgramGone(const std::vector<automation::Activation> &activations, RemedyFor window) {
  // The list must not be empty, which RelayRemedy checks before it calls. The first entry is taken
  // as the one the bus acts on.
  const automation::Activation &chosen = activations.front();
  // Both paths are made absolute so that a relative and an absolute spelling of one file match.
  // Symbolic links are not resolved.
  const bool usersOwn =
      QFileInfo(chosen.file).absoluteFilePath() ==
      QFileInfo(automation::ActivationFilePath(RelayBusName())).absoluteFilePath();
  // Both values go in through one arg call, so a "%2" inside the program's path is not mistaken
  // for the second placeholder.
  const QString said =
      QStringLiteral("The session bus is told to start %1 (by %2), but there is no "
                     "such program any more. ")
          .arg(ProgramName(chosen), chosen.file);
  if (!usersOwn) {
    return said + QStringLiteral("Install Tessel again: the package puts the program back.") +
           Afterwards(window);
  }
  // The search skips the first entry, already known not to run. With a single entry the range is
  // empty and the result is end().
  const auto installed = std::find_if(activations.begin() + 1, activations.end(), Runs);
  if (installed != activations.end()) {
    return said +
           QStringLiteral("That registration of your own hides the installed message server "
                          "(%1, by %2). Run \"tessel_relay --unregister\" to remove it; the "
                          "installed one then starts.")
               .arg(installed->program, installed->file) +
           Afterwards(window);
  }
  // No other entry runs, so removing the file alone would leave the bus nothing to start. Hence
  // the advice to install as well.
  return said +
         QStringLiteral(
             "Register a relay that exists from where it is now (for example "
             "\"build/relay/tessel_relay --register\" in a build tree), which writes "
             "that file again, or remove the file with \"tessel_relay --unregister\" and "
             "install Tessel.") +
         Afterwards(window);
}

} // namespace

QString RelayRemedy(std::int32_t number, RemedyFor window) {
  namespace hr = automation::hresult;
  switch (number) {
  case hr::REGDB_E_CLASSNOTREG:
    return QStringLiteral("The message server (tessel_relay) is not installed or not registered "
                          "with the session bus, so nothing passes the writer's messages on. "
                          "Install Tessel, or register a relay that you built with "
                          "\"tessel_relay --register\" (run from the build tree: "
                          "build/relay/tessel_relay --register).") +
           Afterwards(window);
  case hr::CO_E_SERVER_EXEC_FAILURE:
  case hr::RPC_E_TIMEOUT: {
    // Only these two name the program that the bus was told to start: the
    // session's activation files are read for them alone.
    const std::vector<automation::Activation> activations =
        automation::FindActivations(RelayBusName());
    // The empty test must come first, since front() on an empty vector is undefined. No entry, or
    // a first one that runs, leads to the general text below.
    if (!activations.empty() && !Runs(activations.front())) {
      return ProgramGone(activations, window);
    }
    // With no entry %1 becomes empty; with the program /opt/relay the text reads "the message
    // server (/opt/relay), or it did not answer".
    return QStringLiteral("The session bus could not start the message server%1, or it did not "
                          "answer in time. Its output went where the session bus writes its own: "
                          "on a desktop with systemd, see \"journalctl --user -b\"; otherwise the "
                          "standard error of the session's dbus-daemon.")
               .arg(activations.empty()
                        ? QString()
                        : QStringLiteral(" (%1)").arg(activations.front().program)) +
           Afterwards(window);
  }
  // Afterwards is left out because this text already asks for a restart, whichever window shows
  // it.
  case hr::RPC_S_SERVER_UNAVAILABLE:
  case hr::RPC_E_DISCONNECTED:
    return QStringLiteral("The message server, or the session bus itself, is gone. Start the "
                          "program again once the desktop session is running; the bus then "
                          "starts a new message server.");
  default:
    return QString();
  }
}

void ReportRelayFailure(const QLoggingCategory &category, const QString &what,
                        std::int32_t number) {
  // QMessageLogger does not consult the category's filter when called directly, so the check is
  // made here, before the error text is looked up.
  if (!category.isWarningEnabled()) {
    return;
  }
  // The cast keeps the bits: -2147221164 becomes 0x80040154, the form the log line shows in
  // hexadecimal beside the signed number.
  const QString text =
      QString::fromStdU16String(engine::SystemErrorText(static_cast<kernel32::DWORD>(number)));
  QMessageLogger(nullptr, 0, nullptr, category.categoryName())
      .warning("%s: error 0x%08X (%d): %s", qPrintable(what), static_cast<unsigned>(number), number,
               qPrintable(text));
}

} // namespace desktop
