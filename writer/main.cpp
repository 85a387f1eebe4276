// SPDX-License-Identifier: MIT
// tessel_writer: creates a named memory mapping and writes text into it,
// announcing every step to the relay.
#include "desktop/command_line.h"
#include "writer/start_writer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

int main(int argc, char **argv) {
  if (const auto status = desktop::ReadCommandLine(
          argc, argv, QStringLiteral("tessel_writer"),
          QStringLiteral("Creates a named memory mapping and writes text "
                         "into it, announcing every step to the relay."))) {
    return *status;
  }
  QApplication app(argc, argv);
  // Shells find the menu entry, and its icon, by the application id.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tessel.Writer"));
  QApplication::setWindowIcon(QIcon(":/icons/tessel_writer.png"));
  const auto window = writer::StartWriter();
  return QApplication::exec();
}
