// SPDX-License-Identifier: MIT
#include "writer/start_writer.h"

#include "writer/main_window.h"
#include "writer/startup.h"

namespace writer {

// Hands StartUp a factory rather than a finished window, so the load runs after title and platform
// identifier are set.
std::unique_ptr<QWidget> StartWriter() {
  return StartUp(kWriterAppTitle, RecordPlatformId::Yes,
                 [] { return std::make_unique<frmMemoryMappedFile>(); });
}

} // namespace writer
