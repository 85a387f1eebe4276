// SPDX-License-Identifier: MIT
#include "reader/tessel_client_adaptor.h"

#include "reader/served_mapped_file.h"

namespace reader {

TesselClientAdaptor::TesselClientAdaptor(ServedMappedFile *object)
    : automation::Adaptor(object), object_(object) {}

int TesselClientAdaptor::LastMMErrorNumber() const {
  return object_->LastMMErrorNumber();
}
void TesselClientAdaptor::setLastMMErrorNumber(int value) {
  object_->setLastMMErrorNumber(value);
}
QString TesselClientAdaptor::LastMMErrorSource() const {
  return object_->LastMMErrorSource();
}
void TesselClientAdaptor::setLastMMErrorSource(const QString &value) {
  object_->setLastMMErrorSource(value);
}
QString TesselClientAdaptor::LastMMErrorDescription() const {
  return object_->LastMMErrorDescription();
}
void TesselClientAdaptor::setLastMMErrorDescription(const QString &value) {
  object_->setLastMMErrorDescription(value);
}

void TesselClientAdaptor::setMapFileSize(int kilobytes) {
  object_->setMapFileSize(kilobytes);
}
void TesselClientAdaptor::setMapStartRegion(int regions) {
  object_->setMapStartRegion(regions);
}
void TesselClientAdaptor::setMapBytesToMap(int kilobytes) {
  object_->setMapBytesToMap(kilobytes);
}
void TesselClientAdaptor::setMapOffset(int bytes) {
  object_->setMapOffset(bytes);
}

bool TesselClientAdaptor::SetCallbackStatus(bool xbolStatus, bool &xbolStatusOut) {
  return object_->SetCallbackStatus(xbolStatus, xbolStatusOut);
}
bool TesselClientAdaptor::OpenAlreadyMappedFile(const QList<ushort> &xstrMMFileName,
                                                QList<ushort> &xstrMMFileNameOut) {
  return object_->OpenAlreadyMappedFile(xstrMMFileName, xstrMMFileNameOut);
}
bool TesselClientAdaptor::CloseAlreadyOpenFile() {
  return object_->CloseAlreadyOpenFile();
}
bool TesselClientAdaptor::ReadAlreadyOpenedMMFile(const QList<ushort> &xstrBuffer,
                                                  QList<ushort> &xstrBufferOut) {
  return object_->ReadAlreadyOpenedMMFile(xstrBuffer, xstrBufferOut);
}

} // namespace reader
