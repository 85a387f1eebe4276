// SPDX-License-Identifier: MIT
// tessel_writer under remote control: the program's own start-up and window,
// driven through standard input (remote_control.h). Prints "ready" once the
// window is shown, and the final state of its info label when it has ended.
#include "platform/forms/test_seam.h"
#include "remote_control.h"
#include "writer/start_writer.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("tessel_writer");
  QApplication::setWindowIcon(QIcon(":/icons/tessel_writer.png"));
  const forms::TestSeam seam;
  const auto window = writer::StartWriter();
  e2e::RemoteControl remote(window.get(), seam);
  e2e::RemoteControl::Say("ready");
  const int status = QApplication::exec();
  remote.ReportFinal({"lblInfo"});
  return status;
}
