// SPDX-License-Identifier: MIT
// Learning that another program's connection has left the bus.
//
// A server that holds a reference into a client (the relay's registered
// callback) hears from the bus when that client's connection ends, killed or
// not, instead of finding out by calls that fail.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QDBusServiceWatcher;

namespace automation {

/// Watches one connection, by its unique name.
class PeerWatch : public QObject {
  Q_OBJECT
public:
  explicit PeerWatch(QObject *parent = nullptr);
  ~PeerWatch() override;

  /// Watches this unique name from now on instead of the one before; an empty
  /// name watches none. A connection that is gone already is reported too.
  void watch(const QString &uniqueName);
  /// The name watched now (empty when none).
  const QString &watched() const { return watched_; }

signals:
  /// The watched connection has left the bus; nothing is watched any more.
  void gone(const QString &uniqueName);

private:
  void reportGone(const QString &uniqueName);

  std::unique_ptr<QDBusServiceWatcher> watcher_;
  QString watched_;
};

} // namespace automation
