// SPDX-License-Identifier: MIT
// tessel_reader under remote control: the program's own start-up and window,
// driven and watched through standard input (remote_control.h). Prints
// "ready" once the window is shown ("ended" when an END arrived during the
// load), and the final state of its window when it has ended.
#include "platform/automation/class_server.h"
#include "platform/forms/test_seam.h"
#include "reader/frm_memory_mapped_file.h"
#include "reader/self_registration.h"
#include "reader/start_reader.h"
#include "remote_control.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessel_reader"));
  const forms::TestSeam seam;
  const auto server = reader::ServeTesselClient();
  const std::unique_ptr<QWidget> window = reader::StartReader();
  if (!window) {
    e2e::RemoteControl::Say("ended");
    return 0;
  }
  e2e::RemoteControl remote(window.get(), seam, {"lblInfo"});
  e2e::RemoteControl::Say("ready");
  const int status = QApplication::exec();
  const auto *form = static_cast<reader::frmMemoryMappedFile *>(window.get());
  e2e::RemoteControl::Say(QStringLiteral("final loaded %1").arg(form->IsLoaded() ? 1 : 0));
  remote.ReportFinal({"Panel2", "lblInfo", "txtMMFile"});
  return status;
}
