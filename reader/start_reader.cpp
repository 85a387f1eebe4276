// SPDX-License-Identifier: MIT
#include "reader/start_reader.h"

#include "desktop/startup.h"
#include "platform/automation/text.h"
#include "reader/frm_memory_mapped_file.h"
#include "reader/self_registration.h"

namespace reader {

QString ReaderWindowNames() {
  return automation::ToQString(kTesselClientClass.busName) + QStringLiteral(".Window");
}

std::unique_ptr<QWidget> StartReader(int cascadeSteps) {
  return desktop::StartUp(desktop::kReaderAppTitle, desktop::RecordPlatformId::No, [cascadeSteps] {
    auto window = std::make_unique<frmMemoryMappedFile>();
    window->Cascade(cascadeSteps);
    window->Load();
    // An END that the relay delivered while the load waited for it has
    // unloaded the window already: there is nothing to show.
    if (!window->IsLoaded()) {
      return std::unique_ptr<QWidget>();
    }
    return std::unique_ptr<QWidget>(std::move(window));
  });
}

} // namespace reader
