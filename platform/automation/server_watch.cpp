// SPDX-License-Identifier: MIT
#include "platform/automation/server_watch.h"

#include <QDBusConnection>

namespace automation {

ServerWatch::ServerWatch(const ClassId &classId, QObject *parent) : QObject(parent) {
  watcher_.setConnection(QDBusConnection::sessionBus());
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_.addWatchedService(
      QString::fromLatin1(classId.busName.data(), static_cast<qsizetype>(classId.busName.size())));
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString &, const QString &oldOwner, const QString &newOwner) {
            if (!oldOwner.isEmpty()) {
              emit serverGone(oldOwner);
            }
            if (!newOwner.isEmpty()) {
              emit serverStarted(newOwner);
            }
          });
}

} // namespace automation
