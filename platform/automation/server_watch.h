// SPDX-License-Identifier: MIT
// Watching the server of a class come and go.
//
// A client's objects live in one server process; when it ends they are gone,
// and a later creation starts a new server that knows nothing of them. A
// ServerWatch tells the client both moments, by the class's well-known name.
#pragma once

#include "platform/automation/class_id.h"

#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

namespace automation {

/// Reports when the server of a class goes away and when one serves it again.
class ServerWatch : public QObject {
  Q_OBJECT
public:
  explicit ServerWatch(const ClassId &classId, QObject *parent = nullptr);

  /// The unique name that owns the class's well-known name now (asked of the
  /// bus, without serving other calls meanwhile); empty when none does.
  QString CurrentServer() const;

signals:
  /// The server with this unique name no longer serves the class.
  void ServerGone(const QString &uniqueName);
  /// A server with this unique name serves the class now.
  void ServerStarted(const QString &uniqueName);

private:
  QDBusServiceWatcher watcher_;
};

} // namespace automation
