// SPDX-License-Identifier: MIT
#include "relay/tessel_messages_object.h"

#include "relay/logging.h"
#include "relay/tessel_messages_class.h"
#include "tessel_messages_adaptor.h"

#include <string>

namespace relay {

// Forwards each property access and call on one bus object to the RelayServer passed in, so
// objects built over the same server show the same state. Message text changes between the wire's
// 16-bit units and the relay's own form on the way through. The length check reports an overlong
// message by throwing, and the callback signal travels the other way, from the relay out to this
// object's listeners.
TesselMessagesObject::TesselMessagesObject(RelayServer &relay) : relay_(relay) {
  // Parented to this object, which deletes it, so the pointer need not be kept.
  new TesselMessagesAdaptor(this);
  connect(&relay_, &RelayServer::callbackChanged, this, &TesselMessagesObject::CallbackChanged);
}

void TesselMessagesObject::checkPropertyWrite(const QString &, const QString &name,
                                              const QVariant &value) {
  if (name != QLatin1String("MMFileInfo")) {
    return;
  }
  const auto length = static_cast<std::size_t>(value.value<QList<ushort>>().size());
  // A message of exactly kMaxMessageLength units still passes; one unit more is refused.
  if (length > kMaxMessageLength) {
    qCWarning(lcRelay, "refused a message of %zu units from %s", length, qPrintable(callerName()));
    throw automation::Error(automation::hresult::E_INVALIDARG,
                            "the message is " + std::to_string(length) +
                                " characters long; the relay takes at most " +
                                std::to_string(kMaxMessageLength));
  }
}

QList<ushort> TesselMessagesObject::MMFileInfo() const {
  return automation::toWire(relay_.MMFileInfo());
}

void TesselMessagesObject::setMMFileInfo(const QList<ushort> &message) {
  relay_.setMMFileInfo(automation::fromWire(message));
}

bool TesselMessagesObject::IsServer() const {
  return relay_.IsServer();
}
void TesselMessagesObject::setIsServer(bool value) {
  relay_.setIsServer(value);
}
bool TesselMessagesObject::ClientAutomagic() const {
  return relay_.ClientAutomagic();
}
void TesselMessagesObject::setClientAutomagic(bool value) {
  relay_.setClientAutomagic(value);
}

bool TesselMessagesObject::AddObjectReference(const automation::ObjectRef &Caller,
                                              automation::ObjectRef &CallerOut) {
  // Filled before the relay decides, so the caller gets its reference back even when the answer is
  // false.
  CallerOut = Caller;
  return relay_.AddObjectReference(Caller, callerName());
}

bool TesselMessagesObject::DropObjectReference(const automation::ObjectRef &Caller,
                                               automation::ObjectRef &CallerOut) {
  CallerOut = Caller;
  return relay_.DropObjectReference(Caller, callerName());
}

} // namespace relay
