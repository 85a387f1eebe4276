// SPDX-License-Identifier: MIT
#include "reader/served_mapped_file.h"

#include "platform/automation/logging.h"
#include "reader/logging.h"
#include "reader/tessel_client_adaptor.h"

namespace reader {

ServedMappedFile::ServedMappedFile() : mm_(link_) {
  new TesselClientAdaptor(this);
}

ServedMappedFile::~ServedMappedFile() {
  // This program's own object keeps what is open until the process ends; an
  // object served to a peer that has dropped it, or gone, would otherwise pin
  // the view, the handle and the mapping's name for as long as the reader runs.
  mm_.CloseAlreadyOpenFile();
  // A peer that registered a callback through this object and then let it go
  // gives the slot back, so that the window of this process that it replaced
  // hears an empty slot and registers again instead of staying mute.
  if (link_.CallbackActive) {
    try {
      bool status = false;
      mm_.SetCallbackStatus(status);
    } catch (...) {
      automation::WarnCaughtFailure(lcReader(), "dropping a served object's registration");
    }
  }
}

template <typename Setter> void ServedMappedFile::SetSize(Setter set) {
  try {
    set();
  } catch (const engine::OverflowError &) {
    // The stored value stays as it was.
  }
}

void ServedMappedFile::SetMapFileSize(std::int32_t kilobytes) {
  SetSize([&] { mm_.SetMapFileSize(kilobytes); });
}
void ServedMappedFile::SetMapStartRegion(std::int32_t regions) {
  SetSize([&] { mm_.SetMapStartRegion(regions); });
}
void ServedMappedFile::SetMapBytesToMap(std::int32_t kilobytes) {
  SetSize([&] { mm_.SetMapBytesToMap(kilobytes); });
}
void ServedMappedFile::SetMapOffset(std::int32_t bytes) {
  mm_.SetMapOffset(bytes);
}

bool ServedMappedFile::SetCallbackStatus(bool xbolStatus, bool &xbolStatusOut) {
  xbolStatusOut = xbolStatus;
  if (!AdmitCall()) {
    return false;
  }
  try {
    return mm_.SetCallbackStatus(xbolStatusOut);
  } catch (const std::exception &error) {
    ReplyFailure(QString::fromUtf8(error.what()));
    return false;
  }
}

bool ServedMappedFile::OpenAlreadyMappedFile(const automation::WireText &xstrMMFileName,
                                             automation::WireText &xstrMMFileNameOut) {
  if (!AdmitCall()) {
    return false;
  }
  std::u16string name = automation::FromWire(xstrMMFileName);
  const bool opened = mm_.OpenAlreadyMappedFile(name);
  xstrMMFileNameOut = automation::ToWire(name);
  return opened;
}

bool ServedMappedFile::CloseAlreadyOpenFile() {
  if (!AdmitCall()) {
    return false;
  }
  return mm_.CloseAlreadyOpenFile();
}

bool ServedMappedFile::ReadAlreadyOpenedMMFile(const automation::WireText &xstrBuffer,
                                               automation::WireText &xstrBufferOut) {
  if (!AdmitCall()) {
    return false;
  }
  // The caller's buffer says how many bytes to read; the class holds that to
  // the view before it allocates or copies anything.
  std::u16string buffer = automation::FromWire(xstrBuffer);
  const bool read = mm_.ReadAlreadyOpenedMMFile(buffer);
  xstrBufferOut = automation::ToWire(buffer);
  return read;
}

} // namespace reader
