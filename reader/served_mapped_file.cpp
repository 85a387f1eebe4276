// SPDX-License-Identifier: MIT
#include "reader/served_mapped_file.h"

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
}

template <typename Setter> void ServedMappedFile::SetSize(Setter set) {
  try {
    set();
  } catch (const engine::OverflowError &) {
    // The stored value stays as it was.
  }
}

void ServedMappedFile::setMapFileSize(std::int32_t kilobytes) {
  SetSize([&] { mm_.setMapFileSize(kilobytes); });
}
void ServedMappedFile::setMapStartRegion(std::int32_t regions) {
  SetSize([&] { mm_.setMapStartRegion(regions); });
}
void ServedMappedFile::setMapBytesToMap(std::int32_t kilobytes) {
  SetSize([&] { mm_.setMapBytesToMap(kilobytes); });
}
void ServedMappedFile::setMapOffset(std::int32_t bytes) {
  mm_.setMapOffset(bytes);
}

bool ServedMappedFile::SetCallbackStatus(bool xbolStatus, bool &xbolStatusOut) {
  xbolStatusOut = xbolStatus;
  if (!admitCall())
    return false;
  try {
    return mm_.SetCallbackStatus(xbolStatusOut);
  } catch (const std::exception &error) {
    replyFailure(QString::fromUtf8(error.what()));
    return false;
  }
}

bool ServedMappedFile::OpenAlreadyMappedFile(const automation::WireText &xstrMMFileName,
                                             automation::WireText &xstrMMFileNameOut) {
  if (!admitCall())
    return false;
  std::u16string name = automation::fromWire(xstrMMFileName);
  const bool opened = mm_.OpenAlreadyMappedFile(name);
  xstrMMFileNameOut = automation::toWire(name);
  return opened;
}

bool ServedMappedFile::CloseAlreadyOpenFile() {
  if (!admitCall())
    return false;
  return mm_.CloseAlreadyOpenFile();
}

bool ServedMappedFile::ReadAlreadyOpenedMMFile(const automation::WireText &xstrBuffer,
                                               automation::WireText &xstrBufferOut) {
  if (!admitCall())
    return false;
  // The caller's buffer says how many bytes to read; the class holds that to
  // the view before it allocates or copies anything.
  std::u16string buffer = automation::fromWire(xstrBuffer);
  const bool read = mm_.ReadAlreadyOpenedMMFile(buffer);
  xstrBufferOut = automation::toWire(buffer);
  return read;
}

} // namespace reader
