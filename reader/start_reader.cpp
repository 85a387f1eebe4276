#include "reader/start_reader.h"

#include "reader/frm_memory_mapped_file.h"
#include "writer/startup.h"

namespace reader {

std::unique_ptr<QWidget> StartReader() {
  return writer::StartUp(writer::kReaderAppTitle, writer::RecordPlatformId::No, [] {
    auto window = std::make_unique<frmMemoryMappedFile>();
    window->Load();
    return std::unique_ptr<QWidget>(std::move(window));
  });
}

} // namespace reader
