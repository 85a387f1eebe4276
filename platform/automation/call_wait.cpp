// SPDX-License-Identifier: MIT
#include "platform/automation/detail/call_wait.h"

#include "platform/automation/class_id.h"
#include "platform/automation/detail/bus_daemon.h"
#include "platform/automation/text.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

namespace automation {
namespace {

// The reply of a wait that AbandonWaitsOn() ended; it makes E_ABORT and never
// travels on the bus.
constexpr std::string_view kAbandonedError = "org.tessel.Automation.Error.Abandoned";

// libdbus's "no timeout" (DBUS_TIMEOUT_INFINITE), passed through by QtDBus.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

// A CallAndWaitForAnswer() that is waiting now. The program has one thread, so
// a plain list is enough; waits nest, and each removes itself when it ends.
struct UnboundedWait {
  QString service;
  QString path;
  QEventLoop *loop;
  bool abandoned;
};
std::vector<UnboundedWait *> unboundedWaits;

QDBusMessage LocalError(const QDBusMessage &call, const QString &name, const QString &text) {
  return call.createErrorReply(name, text);
}

QDBusMessage NotConnected(const QDBusMessage &call) {
  return LocalError(call, QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                    QStringLiteral("not connected to the session bus"));
}

// The wait's loop was ended from outside before the reply came.
QDBusMessage ProgramEnded(const QDBusMessage &call) {
  return LocalError(call, QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                    QStringLiteral("the program ended while the call was waiting"));
}

bool NameHasOwner(const QString &name) {
  QDBusMessage ask = BusDaemonCall(QStringLiteral("NameHasOwner"));
  ask << name;
  const QDBusMessage reply = CallAndWait(ask, std::chrono::milliseconds(2000));
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().constFirst().toBool();
}

// The number of each error name: one for a failed creation, one for a failed
// call on an object (the same name means "no such class" when creating and "the
// server is gone" when calling). A name that ends in '.' stands for every name
// it begins.
struct ErrorNumbers {
  std::string_view name;
  std::int32_t onCreate;
  std::int32_t onCall;
};

constexpr ErrorNumbers kErrorNumbers[] = {
    {names::kCallRejectedError, hresult::RPC_E_CALL_REJECTED, hresult::RPC_E_CALL_REJECTED},
    {names::kInvalidArgumentError, hresult::E_INVALIDARG, hresult::E_INVALIDARG},
    {names::kNoMemoryError, hresult::E_OUTOFMEMORY, hresult::E_OUTOFMEMORY},
    {names::kServerEndingError, hresult::RPC_S_SERVER_UNAVAILABLE,
     hresult::RPC_S_SERVER_UNAVAILABLE},
    {kAbandonedError, hresult::E_ABORT, hresult::E_ABORT},
    {"org.freedesktop.DBus.Error.AccessDenied", hresult::E_ACCESSDENIED, hresult::E_ACCESSDENIED},
    {"org.freedesktop.DBus.Error.Spawn.", hresult::CO_E_SERVER_EXEC_FAILURE,
     hresult::CO_E_SERVER_EXEC_FAILURE},
    {"org.freedesktop.DBus.Error.ServiceUnknown", hresult::REGDB_E_CLASSNOTREG,
     hresult::RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", hresult::REGDB_E_CLASSNOTREG,
     hresult::RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.UnknownObject", hresult::CO_E_SERVER_EXEC_FAILURE,
     hresult::RPC_E_DISCONNECTED},
    {"org.freedesktop.DBus.Error.UnknownMethod", hresult::CO_E_SERVER_EXEC_FAILURE,
     hresult::DISP_E_UNKNOWNNAME},
    {"org.freedesktop.DBus.Error.UnknownProperty", hresult::CO_E_SERVER_EXEC_FAILURE,
     hresult::DISP_E_UNKNOWNNAME},
    {"org.freedesktop.DBus.Error.UnknownInterface", hresult::CO_E_SERVER_EXEC_FAILURE,
     hresult::DISP_E_UNKNOWNNAME},
    {"org.freedesktop.DBus.Error.InvalidArgs", hresult::DISP_E_TYPEMISMATCH,
     hresult::DISP_E_TYPEMISMATCH},
    {"org.freedesktop.DBus.Error.InvalidSignature", hresult::DISP_E_TYPEMISMATCH,
     hresult::DISP_E_TYPEMISMATCH},
    {"org.freedesktop.DBus.Error.Disconnected", hresult::RPC_E_DISCONNECTED,
     hresult::RPC_E_DISCONNECTED},
};

// The names of a call that got no reply in time.
constexpr std::string_view kNoReplyNames[] = {"org.freedesktop.DBus.Error.NoReply",
                                              "org.freedesktop.DBus.Error.Timeout",
                                              "org.freedesktop.DBus.Error.TimedOut"};

bool NameMatches(const QString &name, std::string_view entry) {
  const QString spelt = ToQString(entry);
  return entry.ends_with('.') ? name.startsWith(spelt) : name == spelt;
}

// A call without a reply: its callee died without answering, or is still
// there and slow. The error name is the same; ask the bus whether the callee
// is still there. A server that does not answer its activation in time did
// not start.
std::int32_t NoReplyNumber(const QDBusMessage &call, CallKind kind) {
  if (kind == CallKind::Create) {
    return hresult::CO_E_SERVER_EXEC_FAILURE;
  }
  if (call.service().startsWith(QLatin1Char(':')) && !NameHasOwner(call.service())) {
    return hresult::RPC_S_SERVER_UNAVAILABLE;
  }
  return hresult::RPC_E_TIMEOUT;
}

std::int32_t NumberOf(const QDBusMessage &call, const QString &name, CallKind kind) {
  for (const ErrorNumbers &entry : kErrorNumbers) {
    if (NameMatches(name, entry.name)) {
      return kind == CallKind::Create ? entry.onCreate : entry.onCall;
    }
  }
  for (const std::string_view noReply : kNoReplyNames) {
    if (NameMatches(name, noReply)) {
      return NoReplyNumber(call, kind);
    }
  }
  return hresult::E_FAIL;
}

} // namespace

QDBusMessage CallAndWait(const QDBusMessage &call, std::chrono::milliseconds timeout) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return NotConnected(call);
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
    return ProgramEnded(call);
  }
  return pending.reply();
}

QDBusMessage CallAndWaitForAnswer(const QDBusMessage &call) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return NotConnected(call);
  }
  QDBusPendingCall pending = bus.asyncCall(call, kNoTimeout);
  if (pending.isFinished()) {
    return pending.reply();
  }
  QEventLoop loop;
  UnboundedWait wait{call.service(), call.path(), &loop, false};
  unboundedWaits.push_back(&wait);
  QDBusPendingCallWatcher watcher(pending);
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  // The bus answers a call whose callee disconnects with NoReply; the callee's
  // name leaving the bus ends the wait as well, whichever the bus sends first.
  bool calleeGone = false;
  QDBusServiceWatcher calleeWatch;
  if (call.service().startsWith(QLatin1Char(':'))) {
    calleeWatch.setConnection(bus);
    calleeWatch.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    calleeWatch.addWatchedService(call.service());
    QObject::connect(&calleeWatch, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
      calleeGone = true;
      loop.quit();
    });
  }
  loop.exec();
  unboundedWaits.erase(std::find(unboundedWaits.begin(), unboundedWaits.end(), &wait));
  if (pending.isFinished()) {
    return pending.reply();
  }
  if (wait.abandoned) {
    return LocalError(call, ToQString(kAbandonedError),
                      QStringLiteral("the wait for the answer was given up"));
  }
  if (calleeGone) {
    return LocalError(call, QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                      QStringLiteral("the callee left the bus without answering"));
  }
  return ProgramEnded(call);
}

void AbandonWaitsOn(const QString &service, const QString &path) {
  for (UnboundedWait *wait : unboundedWaits) {
    if (wait->service == service && wait->path == path && !wait->abandoned) {
      wait->abandoned = true;
      wait->loop->quit();
    }
  }
}

Error ErrorFromReply(const QDBusMessage &call, const QDBusMessage &reply, CallKind kind,
                     const QString &action) {
  const QString name = reply.errorName();
  const QString detail = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
  return Error(NumberOf(call, name, kind), (action + QStringLiteral(": ") + detail +
                                            QStringLiteral(" (") + name + QStringLiteral(")"))
                                               .toStdString());
}

} // namespace automation
