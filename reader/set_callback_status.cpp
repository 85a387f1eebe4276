// SPDX-License-Identifier: MIT
// The registration half of the reader's mapped-file class: it needs the relay
// and the automation layer, which the mapping half does not.
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/logging.h"
#include "reader/callback_link.h"
#include "reader/class_callback.h"
#include "reader/create_memory_mapped_file.h"
#include "reader/logging.h"

#include <QPointer>
#include <QVariant>
#include <QVariantList>

namespace reader {
namespace {

// Calls AddObjectReference or DropObjectReference with the callback by
// reference, and keeps the reference that comes back, unless a call nested in
// the wait (an END that unloaded the reader) released the callback meanwhile.
bool CallWithCallback(CallbackLink &link, std::string_view member) {
  const QPointer<classCallback> callback = link.CallbackObject();
  QVariantList args{QVariant::fromValue(link.callbackReference)};
  const QVariant result = link.RelayObject.InvokeByRef(QString::fromLatin1(member), args);
  if (link.CallbackObject() == callback && !args.isEmpty() &&
      args.front().canConvert<automation::ObjectRef>()) {
    link.callbackReference = args.front().value<automation::ObjectRef>();
  }
  return result.toBool();
}

bool Register(CallbackLink &link) {
  link.registrationError = 0;
  try {
    link.ReplaceCallbackObject();
    link.RelayObject = automation::Object::Create(messages::kTesselMessagesClass);
    // The relay is the one peer that may deliver messages; the reference is
    // bound to its process, so nobody else on the bus can pose as it.
    link.CallbackObject()->AcceptCallsOnlyFrom(link.RelayObject.Ref().service);
  } catch (const automation::Error &error) {
    automation::WarnCaughtFailure(lcReader(), "registering with the relay failed");
    link.registrationError = error.Number();
    link.CallbackActive = false;
    return false;
  } catch (...) {
    automation::WarnCaughtFailure(lcReader(), "registering with the relay failed");
    link.registrationError = automation::hresult::E_FAIL;
    link.CallbackActive = false;
    return false;
  }
  // The relay may deliver a message while its answer is still on the way,
  // nested in the wait for it; it holds the callback by then, so the reader
  // counts itself registered from the call on rather than drop that message.
  const QPointer<classCallback> registering = link.CallbackObject();
  link.CallbackActive = true;
  bool added = false;
  try {
    added = CallWithCallback(link, messages::members::kAddObjectReference);
  } catch (...) {
    // An error raised by the relay's own call goes to the caller.
    link.CallbackActive = false;
    throw;
  }
  // A message handled during the wait may have unregistered the reader
  // already (END); that outcome stands.
  if (link.CallbackObject() == registering) {
    link.CallbackActive = added;
  }
  return added;
}

bool Unregister(CallbackLink &link) {
  bool dropped = false;
  try {
    dropped = CallWithCallback(link, messages::members::kDropObjectReference);
  } catch (...) {
    // No relay, or no relay object at all: nothing is registered any more.
    automation::WarnCaughtFailure(
        lcReader(), "unregistering from the relay failed; the reader counts itself unregistered");
    dropped = true;
  }
  if (!dropped) {
    link.CallbackActive = true;
    return false;
  }
  link.ReleaseCallbackObject();
  link.RelayObject.Release();
  link.CallbackActive = false;
  return true;
}

} // namespace

bool CreateMemoryMappedFile::SetCallbackStatus(bool &xbolStatus) {
  return xbolStatus ? Register(link_) : Unregister(link_);
}

} // namespace reader
