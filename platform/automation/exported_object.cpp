// SPDX-License-Identifier: MIT
#include "platform/automation/exported_object.h"

#include "platform/automation/class_id.h"
#include "platform/automation/detail/property_access.h"
#include "platform/automation/error.h"
#include "platform/automation/text.h"
#include "platform/call_gate/call_gate.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace automation {

// Puts an object on the session bus, screens the calls that reach it and turns failures into bus
// error replies. ExportAt records the registration in ref_, which Unexport and the destructor rely
// on to take it off again. A slot calls AdmitCall first and reports its own failures through
// ReplyError or ReplyFailure; for direct C++ calls these send nothing.
ExportedObject::ExportedObject(QObject *parent) : QObject(parent) {
  RegisterTypes();
}

ExportedObject::~ExportedObject() {
  Unexport();
}

ObjectRef ExportedObject::ExportAt(const QString &path, Exports exports) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    throw Error(hresult::RPC_E_DISCONNECTED,
                "exporting an object: not connected to the session bus");
  }
  // An object has at most one path. If registering fails below, it is left unexported, whereas the
  // missing connection above leaves an earlier export as it was.
  Unexport();
  const auto flags = exports == Exports::AllSlots ? QDBusConnection::ExportAllSlots
                                                  : QDBusConnection::ExportAdaptors;
  // Property reads and writes go through the layer, which checks the type.
  if (exports == Exports::Adaptors && !findChild<PropertyAccess *>()) {
    new PropertyAccess(this);
  }
  if (!bus.registerObject(path, this, flags)) {
    throw Error(hresult::E_FAIL,
                ("exporting an object: the path " + path + " is taken or not valid").toStdString());
  }
  // Set only after registration succeeded, because a non-empty ref_ tells Unexport that there is a
  // path to unregister.
  ref_ = {bus.baseService(), path};
  return ref_;
}

void ExportedObject::Unexport() {
  if (ref_.IsEmpty()) {
    return;
  }
  QDBusConnection::sessionBus().unregisterObject(ref_.path);
  // QtDBus watches every object it exported for its destruction, and the watch
  // walks the connection's whole tree of exported objects and every bus-signal
  // hook, even for an object it no longer exports: a server of tens of
  // thousands of objects then pays milliseconds per object it deletes. Off the
  // bus, the object is in neither (it receives no bus signals itself), so the
  // watch has nothing to do.
  disconnect(this, &QObject::destroyed, nullptr, nullptr);
  ref_ = {};
}

void ExportedObject::ReplyFailure(const QString &text) {
  if (calledFromDBus()) {
    sendErrorReply(QDBusError::Failed, text);
  }
}

// Returning without throwing accepts the write, so a class with nothing to refuse need not
// override this.
void ExportedObject::CheckPropertyWrite(const QString &, const QString &, const QVariant &) {}

void ExportedObject::ReplyError(const Error &error) {
  if (!calledFromDBus()) {
    return;
  }
  const QString text = QString::fromStdString(error.Text());
  // Numbers without a case of their own share the Failed name: RPC_E_DISCONNECTED, for example,
  // goes out as Failed and only the text tells it apart.
  switch (error.Number()) {
  case hresult::E_INVALIDARG:
    sendErrorReply(ToQString(names::kInvalidArgumentError), text);
    break;
  case hresult::E_OUTOFMEMORY:
    sendErrorReply(ToQString(names::kNoMemoryError), text);
    break;
  case hresult::DISP_E_TYPEMISMATCH:
    sendErrorReply(QDBusError::InvalidArgs, text);
    break;
  case hresult::DISP_E_UNKNOWNNAME:
    sendErrorReply(QDBusError::UnknownProperty, text);
    break;
  case hresult::E_ACCESSDENIED:
    sendErrorReply(QDBusError::AccessDenied, text);
    break;
  case hresult::RPC_E_CALL_REJECTED:
    sendErrorReply(ToQString(names::kCallRejectedError), text);
    break;
  default:
    sendErrorReply(QDBusError::Failed, text);
    break;
  }
}

bool ExportedObject::AdmitCall() {
  if (!calledFromDBus()) {
    return true;
  }
  // Tested before the busy state, so a caller that is not accepted gets AccessDenied even while
  // calls are being refused, and is not told to try again.
  if (!acceptedCaller_.isEmpty() && message().service() != acceptedCaller_) {
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("this object accepts calls only from ") + acceptedCaller_);
    return false;
  }
  if (IncomingCallsRefused()) {
    sendErrorReply(ToQString(names::kCallRejectedError),
                   QStringLiteral("the program is busy; try again later"));
    return false;
  }
  return true;
}

QString ExportedObject::CallerName() const {
  return calledFromDBus() ? message().service() : QString();
}

} // namespace automation
