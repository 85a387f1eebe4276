#include "engine/create_memory_mapped_file.h"

namespace engine {

bool CreateMemoryMappedFile::OpenMMFile(std::int32_t, std::u16string &, std::u16string &) {
  return false;
}
bool CreateMemoryMappedFile::CloseMMFile() {
  return false;
}
bool CreateMemoryMappedFile::WriteMMFile(std::u16string &) {
  return false;
}
bool CreateMemoryMappedFile::ReadMMFile(std::u16string &) {
  return false;
}
void CreateMemoryMappedFile::setMapFileSize(std::int32_t) {}
void CreateMemoryMappedFile::setMapStartRegion(std::int32_t) {}
void CreateMemoryMappedFile::setMapBytesToMap(std::int32_t) {}
void CreateMemoryMappedFile::setMapOffset(std::int32_t) {}
bool CreateMemoryMappedFile::OpenSendData(std::int32_t &xlngErr) {
  xlngErr = 0;
  return false;
}
bool CreateMemoryMappedFile::CloseSendData(std::int32_t &xlngErr) {
  xlngErr = 0;
  return true;
}
bool CreateMemoryMappedFile::SendDataMsgServer(const std::u16string &, std::u16string &xstrErr) {
  xstrErr = u"not yet linked";
  return false;
}

} // namespace engine
