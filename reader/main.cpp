// tessel_reader: follows the writer through the relay and shows what it
// wrote. Asked to register or unregister itself, it only does that and ends.
#include "platform/automation/class_server.h"
#include "reader/self_registration.h"
#include "reader/start_reader.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessel_reader"));
  const QStringList args = QApplication::arguments().mid(1);
  if (!args.isEmpty())
    return reader::RunRegistrationCommand(args);
  // Served before the window loads, so that a bus that started this program
  // for the class finds it at once.
  const auto server = reader::ServeTesselClient();
  const std::unique_ptr<QWidget> window = reader::StartReader();
  if (!window)
    return 0;
  return QApplication::exec();
}
