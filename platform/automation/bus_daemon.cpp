// SPDX-License-Identifier: MIT
#include "platform/automation/detail/bus_daemon.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>

namespace automation {

// Only builds the message, addressed to the bus itself; the caller appends the arguments and sends
// it.
QDBusMessage BusDaemonCall(const QString &member) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                        QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), member);
}

// Returns without waiting; gone runs later from the event loop, if at all. The context owns the
// watcher, so destroying it first cancels the callback.
void WhenAlreadyGone(const QString &name, QObject *context, std::function<void()> gone) {
  QDBusMessage ask = BusDaemonCall(QStringLiteral("NameHasOwner"));
  ask << name;
  auto *pending =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), context);
  QObject::connect(
      pending, &QDBusPendingCallWatcher::finished, context, [pending, gone = std::move(gone)] {
        const QDBusMessage reply = pending->reply();
        // An error reply does not prove the name is gone, so only a plain false counts.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toBool()) {
          gone();
        }
        pending->deleteLater();
      });
}

} // namespace automation
