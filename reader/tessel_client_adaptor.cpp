// SPDX-License-Identifier: MIT
#include "reader/tessel_client_adaptor.h"

#include "reader/served_mapped_file.h"

namespace reader {

// ServedMappedFile creates this adaptor in its own constructor and passes itself; every call below
// is forwarded to that object, and no state is kept here.
TesselClientAdaptor::TesselClientAdaptor(ServedMappedFile *object)
    : automation::Adaptor(object), object_(object) {}

int TesselClientAdaptor::LastMMErrorNumber() const {
  return object_->LastMMErrorNumber();
}
void TesselClientAdaptor::SetLastMMErrorNumber(int value) {
  object_->SetLastMMErrorNumber(value);
}
QString TesselClientAdaptor::LastMMErrorSource() const {
  return object_->LastMMErrorSource();
}
void TesselClientAdaptor::SetLastMMErrorSource(const QString &value) {
  object_->SetLastMMErrorSource(value);
}
QString TesselClientAdaptor::LastMMErrorDescription() const {
  return object_->LastMMErrorDescription();
}
void TesselClientAdaptor::SetLastMMErrorDescription(const QString &value) {
  object_->SetLastMMErrorDescription(value);
}

// An overflow in the conversion is caught inside the object, so the caller gets no sign that the
// earlier size still stands.
void TesselClientAdaptor::SetMapFileSize(int kilobytes) {
  object_->SetMapFileSize(kilobytes);
}
void TesselClientAdaptor::SetMapStartRegion(int regions) {
  object_->SetMapStartRegion(regions);
}
void TesselClientAdaptor::SetMapBytesToMap(int kilobytes) {
  object_->SetMapBytesToMap(kilobytes);
}
// Unlike the three setters above, this one reaches the mapped-file class without a catch for
// overflow.
void TesselClientAdaptor::SetMapOffset(int bytes) {
  object_->SetMapOffset(bytes);
}

// The output is set to the requested status before the call is admitted, so even a refused call
// returns it filled, together with false.
bool TesselClientAdaptor::SetCallbackStatus(bool xbolStatus, bool &xbolStatusOut) {
  return object_->SetCallbackStatus(xbolStatus, xbolStatusOut);
}
// A refused call returns false and leaves the output list as it was; otherwise the name is written
// back whether or not the opening succeeded.
bool TesselClientAdaptor::OpenAlreadyMappedFile(const QList<ushort> &xstrMMFileName,
                                                QList<ushort> &xstrMMFileNameOut) {
  return object_->OpenAlreadyMappedFile(xstrMMFileName, xstrMMFileNameOut);
}
bool TesselClientAdaptor::CloseAlreadyOpenFile() {
  return object_->CloseAlreadyOpenFile();
}
// The input buffer matters for its length, which sets how much is read; the text comes back in the
// output list.
bool TesselClientAdaptor::ReadAlreadyOpenedMMFile(const QList<ushort> &xstrBuffer,
                                                  QList<ushort> &xstrBufferOut) {
  return object_->ReadAlreadyOpenedMMFile(xstrBuffer, xstrBufferOut);
}

} // namespace reader
