// SPDX-License-Identifier: MIT
#include "platform/automation/server_watch.h"

#include "platform/automation/detail/bus_daemon.h"
#include "platform/automation/text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace automation {

// Turns the bus's owner changes for one well-known name into gone and started signals, and asks
// the bus on request who owns the name now. The name is kept only in the watcher, from which
// CurrentServer reads it back.
ServerWatch::ServerWatch(const ClassId &classId, QObject *parent) : QObject(parent) {
  watcher_.setConnection(QDBusConnection::sessionBus());
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_.addWatchedService(ToQString(classId.busName));
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            // A handover from :1.5 to :1.9 carries both names, so the old server is reported gone
            // before the new one is reported started. A first start has an empty oldOwner and
            // emits ServerStarted alone.
            if (!oldOwner.isEmpty()) {
              emit ServerGone(oldOwner);
            }
            if (!newOwner.isEmpty()) {
              emit ServerStarted(newOwner);
            }
          });
}

QString ServerWatch::CurrentServer() const {
  const QStringList watched = watcher_.watchedServices();
  if (watched.isEmpty()) {
    return {};
  }
  QDBusMessage request = BusDaemonCall(QStringLiteral("GetNameOwner"));
  request << watched.front();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(request, QDBus::Block);
  // An error answer is the bus's "no owner" (NameHasNoOwner) or no bus at all.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return {};
  }
  return reply.arguments().value(0).toString();
}

} // namespace automation
