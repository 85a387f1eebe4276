// SPDX-License-Identifier: MIT
#include "relay/tessel_messages_object.h"

#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "relay/logging.h"
#include "tessel_messages_adaptor.h"

#include <string>

namespace relay {

// Puts the relay's shared state on the bus: property accesses and registration calls on this
// object are passed on to the one RelayServer it refers to, so a value written through one object
// is read through another. Message text crosses as a list of 16-bit units and is converted at this
// boundary in both directions. The relay is held by reference and has to outlive the object, while
// the adaptor is a child of the object and is deleted with it.
TesselMessagesObject::TesselMessagesObject(RelayServer &relay) : relay_(relay) {
  new TesselMessagesAdaptor(this);
  connect(&relay_, &RelayServer::CallbackChanged, this, &TesselMessagesObject::CallbackChanged);
}

// Length is counted in 16-bit units, so a surrogate pair counts as two. A message of exactly
// kMaxMessageLength units passes, one unit more throws E_INVALIDARG.
void TesselMessagesObject::CheckPropertyWrite(const QString &, const QString &name,
                                              const QVariant &value) {
  if (name != QLatin1String("MMFileInfo")) {
    return;
  }
  const auto length = static_cast<std::size_t>(value.value<QList<ushort>>().size());
  if (length > messages::kMaxMessageLength) {
    qCWarning(lcRelay, "refused a message of %zu units from %s", length, qPrintable(CallerName()));
    throw automation::Error(automation::hresult::E_INVALIDARG,
                            "the message is " + std::to_string(length) +
                                " characters long; the relay takes at most " +
                                std::to_string(messages::kMaxMessageLength));
  }
}

QList<ushort> TesselMessagesObject::MMFileInfo() const {
  return automation::ToWire(relay_.MMFileInfo());
}

void TesselMessagesObject::SetMMFileInfo(const QList<ushort> &message) {
  relay_.SetMMFileInfo(automation::FromWire(message));
}

bool TesselMessagesObject::IsServer() const {
  return relay_.IsServer();
}
void TesselMessagesObject::SetIsServer(bool value) {
  relay_.SetIsServer(value);
}
bool TesselMessagesObject::ClientAutomagic() const {
  return relay_.ClientAutomagic();
}
void TesselMessagesObject::SetClientAutomagic(bool value) {
  relay_.SetClientAutomagic(value);
}

bool TesselMessagesObject::AddObjectReference(const automation::ObjectRef &Caller,
                                              automation::ObjectRef &CallerOut) {
  CallerOut = Caller;
  // CallerName() is evaluated before the relay begins its check, during which other calls may be
  // served; the relay compares it with the connection named in Caller.
  return relay_.AddObjectReference(Caller, CallerName());
}

bool TesselMessagesObject::DropObjectReference(const automation::ObjectRef &Caller,
                                               automation::ObjectRef &CallerOut) {
  CallerOut = Caller;
  return relay_.DropObjectReference(Caller, CallerName());
}

} // namespace relay
