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
  // Property reads and writes go through the layer, which checks the type.
  if (exports == Exports::Adaptors && !findChild<PropertyAccess *>()) {
    new PropertyAccess(this);
  }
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

void ExportedObject::checkPropertyWrite(const QString &, const QString &, const QVariant &) {}

void ExportedObject::replyError(const Error &error) {
  if (!calledFromDBus()) {
    return;
  }
  const auto name = [](std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  };
  const QString text = QString::fromStdString(error.text());
  switch (error.number()) {
  case hresult::E_INVALIDARG:
    sendErrorReply(name(names::kInvalidArgumentError), text);
    break;
  case hresult::E_OUTOFMEMORY:
    sendErrorReply(name(names::kNoMemoryError), text);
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
    sendErrorReply(name(names::kCallRejectedError), text);
    break;
  default:
    sendErrorReply(QDBusError::Failed, text);
    break;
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
