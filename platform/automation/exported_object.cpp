#include "platform/automation/exported_object.h"

#include "platform/automation/class_id.h"
#include "platform/automation/error.h"
#include "platform/automation/text.h"
#include "platform/call_gate/call_gate.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace automation {

ExportedObject::ExportedObject(QObject *parent) : QObject(parent) {
  registerTypes();
}

ExportedObject::~ExportedObject() {
  unexport();
}

ObjectRef ExportedObject::exportAt(const QString &path, Exports exports) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    throw Error(hresult::RPC_E_DISCONNECTED,
                "exporting an object: not connected to the session bus");
  }
  unexport();
  const auto flags = exports == Exports::AllSlots ? QDBusConnection::ExportAllSlots
                                                  : QDBusConnection::ExportAdaptors;
  if (!bus.registerObject(path, this, flags)) {
    throw Error(hresult::E_FAIL,
                ("exporting an object: the path " + path + " is taken or not valid").toStdString());
  }
  ref_ = {bus.baseService(), path};
  return ref_;
}

void ExportedObject::unexport() {
  if (ref_.isEmpty()) {
    return;
  }
  QDBusConnection::sessionBus().unregisterObject(ref_.path);
  ref_ = {};
}

void ExportedObject::replyFailure(const QString &text) {
  if (calledFromDBus()) {
    sendErrorReply(QDBusError::Failed, text);
  }
}

bool ExportedObject::admitCall() {
  if (!calledFromDBus()) {
    return true;
  }
  if (!acceptedCaller_.isEmpty() && message().service() != acceptedCaller_) {
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("this object accepts calls only from ") + acceptedCaller_);
    return false;
  }
  if (incomingCallsRefused()) {
    sendErrorReply(toQString(names::kCallRejectedError),
                   QStringLiteral("the program is busy; try again later"));
    return false;
  }
  return true;
}

QString ExportedObject::callerName() const {
  return calledFromDBus() ? message().service() : QString();
}

} // namespace automation
