// SPDX-License-Identifier: MIT
// Hearing of every connection that leaves the bus (inside the layer only).
//
// One subscription to the bus's NameOwnerChanged, whatever the number of
// connections the listener cares about: a watch per connection would add a
// match rule per client to the bus and to QtDBus's own table of them, which
// the bus caps and QtDBus searches from end to end at each change.
#pragma once

#include <QObject>
#include <QString>

namespace automation {

/// Reports each unique name that leaves the session bus.
class ConnectionLeaves : public QObject {
  Q_OBJECT
public:
  /// Subscribes now: a connection that leaves after this is reported.
  explicit ConnectionLeaves(QObject *parent = nullptr);

signals:
  /// The connection with this unique name has left the bus.
  void Left(const QString &uniqueName);

private slots:
  void OnNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
};

} // namespace automation
