// SPDX-License-Identifier: MIT
#include "writer/start_writer.h"

#include "desktop/startup.h"
#include "writer/main_window.h"

namespace writer {

std::unique_ptr<QWidget> StartWriter() {
  return desktop::StartUp(desktop::kWriterAppTitle, desktop::RecordPlatformId::Yes,
                          [] { return std::make_unique<frmMemoryMappedFile>(); });
}

} // namespace writer
