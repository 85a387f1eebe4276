// SPDX-License-Identifier: MIT
#include "reader/callback_link.h"

#include "reader/class_callback.h"

namespace reader {
namespace {

// Every callback gets a path of its own: a replacement is exported before the
// object it replaces has left the bus.
QString NextCallbackPath() {
  static int made = 0;
  return QStringLiteral("/org/tessel/TesselClient/classCallback/%1").arg(++made);
}

} // namespace

CallbackLink::~CallbackLink() {
  ReleaseCallbackObject();
  RelayObject.Release();
}

classCallback *CallbackLink::CallbackObject() const {
  return callbackObject_.data();
}

void CallbackLink::ReplaceCallbackObject() {
  auto *made = new classCallback(*this);
  try {
    made->ExportAt(NextCallbackPath());
  } catch (...) {
    delete made;
    throw;
  }
  ReleaseCallbackObject();
  callbackObject_ = made;
  callbackReference = made->Ref();
}

void CallbackLink::ReleaseCallbackObject() {
  if (classCallback *held = callbackObject_.data()) {
    held->Unexport();
    // The relay may be calling into it right now (END unregisters from inside
    // ReceiveData), so it goes when control is back in the event loop.
    held->deleteLater();
  }
  callbackObject_.clear();
  callbackReference = {};
}

CallbackLink &ProgramCallbackLink() {
  static CallbackLink link;
  return link;
}

} // namespace reader
