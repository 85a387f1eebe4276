#include "platform/automation/detail/call_wait.h"

#include "platform/automation/class_id.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>

namespace automation {
namespace {

QDBusMessage localError(const QDBusMessage &call, const QString &name, const QString &text) {
  return call.createErrorReply(name, text);
}

bool nameHasOwner(const QString &name) {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << name;
  const QDBusMessage reply = callAndWait(ask, std::chrono::milliseconds(2000));
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().constFirst().toBool();
}

} // namespace

QDBusMessage callAndWait(const QDBusMessage &call, std::chrono::milliseconds timeout) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return localError(call, QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                      QStringLiteral("not connected to the session bus"));
  }
  QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(timeout.count()));
  if (!pending.isFinished()) {
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!pending.isFinished()) {
    // The loop was ended from outside (the program is quitting).
    return localError(call, QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                      QStringLiteral("the program ended while the call was waiting"));
  }
  return pending.reply();
}

Error errorFromReply(const QDBusMessage &call, const QDBusMessage &reply, CallKind kind,
                     const QString &action) {
  const QString name = reply.errorName();
  const QString detail = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
  const auto make = [&](std::int32_t number) {
    return Error(number, (action + QStringLiteral(": ") + detail + QStringLiteral(" (") + name +
                          QStringLiteral(")"))
                             .toStdString());
  };
  const auto is = [&](const char *suffix) {
    return name == QLatin1String("org.freedesktop.DBus.Error.") + QLatin1String(suffix);
  };

  if (name == QLatin1String(names::kCallRejectedError.data(),
                            static_cast<qsizetype>(names::kCallRejectedError.size()))) {
    return make(hresult::RPC_E_CALL_REJECTED);
  }
  if (is("AccessDenied")) {
    return make(hresult::E_ACCESSDENIED);
  }
  if (name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))) {
    return make(hresult::CO_E_SERVER_EXEC_FAILURE);
  }
  if (is("ServiceUnknown") || is("NameHasNoOwner")) {
    return make(kind == CallKind::Create ? hresult::REGDB_E_CLASSNOTREG
                                         : hresult::RPC_S_SERVER_UNAVAILABLE);
  }
  if (is("UnknownObject")) {
    return make(kind == CallKind::Create ? hresult::CO_E_SERVER_EXEC_FAILURE
                                         : hresult::RPC_E_DISCONNECTED);
  }
  if (is("UnknownMethod") || is("UnknownProperty") || is("UnknownInterface")) {
    return make(kind == CallKind::Create ? hresult::CO_E_SERVER_EXEC_FAILURE
                                         : hresult::DISP_E_UNKNOWNNAME);
  }
  if (is("InvalidArgs") || is("InvalidSignature")) {
    return make(hresult::DISP_E_TYPEMISMATCH);
  }
  if (is("Disconnected")) {
    return make(hresult::RPC_E_DISCONNECTED);
  }
  if (is("NoReply") || is("Timeout") || is("TimedOut")) {
    // The same error name covers a callee that died without answering; tell
    // that apart by asking the bus whether the callee is still there.
    // A server that does not answer its activation in time did not start.
    if (kind == CallKind::Create) {
      return make(hresult::CO_E_SERVER_EXEC_FAILURE);
    }
    if (call.service().startsWith(QLatin1Char(':')) && !nameHasOwner(call.service())) {
      return make(hresult::RPC_S_SERVER_UNAVAILABLE);
    }
    return make(hresult::RPC_E_TIMEOUT);
  }
  return make(hresult::E_FAIL);
}

} // namespace automation
