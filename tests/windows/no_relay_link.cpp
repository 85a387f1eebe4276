// SPDX-License-Identifier: MIT
// The relay link of the Windows test build, which has no relay: the relay's
// class is not registered, as on a desktop where it is not installed, so
// every notification fails and the engine works on without the link.
#include "engine/create_memory_mapped_file.h"

namespace engine {

namespace {
// The platform's "class not registered".
constexpr std::int32_t kClassNotRegistered = static_cast<std::int32_t>(0x80040154u);
} // namespace

bool CreateMemoryMappedFile::OpenSendData(std::int32_t &xlngErr) {
  xlngErr = kClassNotRegistered;
  return false;
}

bool CreateMemoryMappedFile::CloseSendData(std::int32_t &xlngErr) {
  xlngErr = 0;
  return true;
}

bool CreateMemoryMappedFile::SendDataMsgServer(const std::u16string &, std::u16string &xstrErr) {
  xstrErr = u"There is no link to the relay: its object was not created.";
  return false;
}

} // namespace engine
