// SPDX-License-Identifier: MIT
#include "platform/automation/peer_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

namespace automation {

PeerWatch::PeerWatch(QObject *parent)
    : QObject(parent), watcher_(std::make_unique<QDBusServiceWatcher>()) {
  watcher_->setConnection(QDBusConnection::sessionBus());
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, &PeerWatch::reportGone);
}

PeerWatch::~PeerWatch() = default;

void PeerWatch::watch(const QString &uniqueName) {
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
  // The connection may have ended before the watch was in place; ask once,
  // without waiting.
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << watched_;
  auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, name = watched_, pending] {
    const QDBusMessage reply = pending->reply();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toBool()) {
      reportGone(name);
    }
    pending->deleteLater();
  });
}

void PeerWatch::reportGone(const QString &uniqueName) {
  if (uniqueName.isEmpty() || uniqueName != watched_) {
    return;
  }
  watcher_->removeWatchedService(watched_);
  watched_.clear();
  emit gone(uniqueName);
}

} // namespace automation
