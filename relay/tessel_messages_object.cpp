// SPDX-License-Identifier: MIT
#include "relay/tessel_messages_object.h"

#include "tessel_messages_adaptor.h"

namespace relay {

TesselMessagesObject::TesselMessagesObject(RelayServer &relay) : relay_(relay) {
  new TesselMessagesAdaptor(this);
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
  CallerOut = Caller;
  return relay_.AddObjectReference(Caller, callerName());
}

bool TesselMessagesObject::DropObjectReference(const automation::ObjectRef &Caller,
                                               automation::ObjectRef &CallerOut) {
  CallerOut = Caller;
  return relay_.DropObjectReference(Caller, callerName());
}

} // namespace relay
