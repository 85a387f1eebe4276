// SPDX-License-Identifier: MIT
#include "platform/automation/server_watch.h"

#include "platform/automation/text.h"

#include <QDBusConnection>

namespace automation {

// Turns owner changes of the class's bus name into signals that carry the unique name of the
// server concerned.
ServerWatch::ServerWatch(const ClassId &classId, QObject *parent) : QObject(parent) {
  watcher_.setConnection(QDBusConnection::sessionBus());
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_.addWatchedService(ToQString(classId.busName));
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            // A direct handover sets both owners, so the old server is reported gone before the
            // new one is reported started.
            if (!oldOwner.isEmpty()) {
              emit ServerGone(oldOwner);
            }
            if (!newOwner.isEmpty()) {
              emit ServerStarted(newOwner);
            }
          });
}

} // namespace automation
