// SPDX-License-Identifier: MIT
#include "platform/automation/peer_watch.h"

#include "platform/automation/detail/bus_daemon.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace automation {

// Tells its owner when one bus connection has ended. Watch arms the service watcher and then asks
// whether the name had already gone, so both routes end in ReportGone. The name in watched_
// decides which reports count: late ones for a replaced name are dropped.
PeerWatch::PeerWatch(QObject *parent)
    : QObject(parent), watcher_(std::make_unique<QDBusServiceWatcher>()) {
  watcher_->setConnection(QDBusConnection::sessionBus());
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, &PeerWatch::ReportGone);
}

PeerWatch::~PeerWatch() = default;

void PeerWatch::Watch(const QString &uniqueName) {
  if (uniqueName == watched_) {
    return;
  }
  if (!watched_.isEmpty()) {
    watcher_->removeWatchedService(watched_);
  }
  watched_ = uniqueName;
  if (watched_.isEmpty()) {
    return;
  }
  watcher_->addWatchedService(watched_);
  // The connection may have ended before the watch was in place.
  WhenAlreadyGone(watched_, this, [this, name = watched_] { ReportGone(name); });
}

void PeerWatch::ReportGone(const QString &uniqueName) {
  if (uniqueName.isEmpty() || uniqueName != watched_) {
    return;
  }
  // The watch is cleared before the signal, so a slot may call Watch again at once, and a second
  // report of the same end finds watched_ empty and is ignored.
  watcher_->removeWatchedService(watched_);
  watched_.clear();
  emit Gone(uniqueName);
}

} // namespace automation
