// SPDX-License-Identifier: MIT
// An object of the relay's class TesselMessages.
//
// Holds nothing of its own: every member works on the relay's shared state.
// The adaptor generated from tessel_messages.xml exports it; QDBusContext is a
// base of this object (through ExportedObject), since QtDBus sets the calling
// context only there, and the registration checks need to know the caller.
#pragma once

#include "platform/automation/exported_object.h"
#include "platform/automation/object_ref.h"
#include "platform/automation/text.h"
#include "relay/relay_server.h"

namespace relay {

/// TesselMessages: the members of _TesselMessages over the shared RelayServer.
class TesselMessagesObject : public automation::ExportedObject {
  Q_OBJECT
  Q_PROPERTY(QList<ushort> MMFileInfo READ MMFileInfo WRITE setMMFileInfo)
  Q_PROPERTY(bool IsServer READ IsServer WRITE setIsServer)
  Q_PROPERTY(bool ClientAutomagic READ ClientAutomagic WRITE setClientAutomagic)
public:
  explicit TesselMessagesObject(RelayServer &relay);

  QList<ushort> MMFileInfo() const;
  void setMMFileInfo(const QList<ushort> &message);
  bool IsServer() const;
  void setIsServer(bool value);
  bool ClientAutomagic() const;
  void setClientAutomagic(bool value);

signals:
  /// The relay's registered callback changed (see RelayServer::callbackChanged).
  void CallbackChanged(const automation::ObjectRef &Caller);

public slots:
  /// Registers Caller as the callback; Caller comes back unchanged.
  bool AddObjectReference(const automation::ObjectRef &Caller, automation::ObjectRef &CallerOut);
  /// Unregisters Caller if it is the callback; Caller comes back unchanged.
  bool DropObjectReference(const automation::ObjectRef &Caller, automation::ObjectRef &CallerOut);

protected:
  /// A message longer than any writer sends is refused (E_INVALIDARG).
  void checkPropertyWrite(const QString &interfaceName, const QString &name,
                          const QVariant &value) override;

private:
  RelayServer &relay_;
};

} // namespace relay
