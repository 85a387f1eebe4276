// SPDX-License-Identifier: MIT
#include "reader/start_reader.h"

#include "desktop/startup.h"
#include "reader/frm_memory_mapped_file.h"

namespace reader {

std::unique_ptr<QWidget> StartReader(ReaderPlace place) {
  return desktop::StartUp(desktop::kReaderAppTitle, desktop::RecordPlatformId::No, [place] {
    auto window = std::make_unique<frmMemoryMappedFile>();
    if (place == ReaderPlace::Cascaded)
      window->Cascade();
    window->Load();
    // An END that the relay delivered while the load waited for it has
    // unloaded the window already: there is nothing to show.
    if (!window->IsLoaded())
      return std::unique_ptr<QWidget>();
    return std::unique_ptr<QWidget>(std::move(window));
  });
}

} // namespace reader
