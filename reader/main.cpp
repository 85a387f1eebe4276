// SPDX-License-Identifier: MIT
// tessel_reader: follows the writer through the relay and shows what it
// wrote. Asked to register or unregister itself, it only does that and ends,
// without a display.
#include "desktop/command_line.h"
#include "platform/automation/class_server.h"
#include "platform/automation/name_claim.h"
#include "reader/self_registration.h"
#include "reader/start_reader.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char *argv[]) {
  const std::vector<desktop::CommandOption> requests = {
      {QCommandLineOption(QStringLiteral("register"),
                          QStringLiteral("Register the reader's class TesselClient with the "
                                         "session bus, and exit.")),
       [] { return reader::RunRegistrationCommand({QStringLiteral("--register")}); }},
      {QCommandLineOption(QStringLiteral("unregister"),
                          QStringLiteral("Remove that registration, and exit.")),
       [] { return reader::RunRegistrationCommand({QStringLiteral("--unregister")}); }},
  };
  if (const auto status = desktop::ReadCommandLine(
          argc, argv, QStringLiteral("tessel_reader"),
          QStringLiteral("Follows tessel_writer through the relay and shows what it wrote."),
          requests)) {
    return *status;
  }
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tessel.Reader"));
  // Served before the window loads, so that a bus that started this program
  // for the class finds it at once.
  bool anotherReader = false;
  const auto server = reader::ServeTesselClient(&anotherReader);
  // Each reader on screen holds one numbered name for as long as it runs; the
  // number says how many stand before it.
  const automation::NameClaim place(reader::ReaderWindowNames(), reader::kReaderWindowPlaces);
  int steps = place.Index() - 1;
  if (place.Index() == 0) {
    steps = anotherReader ? reader::kReaderWindowPlaces : 0;
  }
  const std::unique_ptr<QWidget> window = reader::StartReader(steps);
  if (!window) {
    return 0;
  }
  return QApplication::exec();
}
