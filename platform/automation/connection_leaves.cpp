// SPDX-License-Identifier: MIT
#include "platform/automation/detail/connection_leaves.h"

#include "platform/automation/logging.h"

#include <QDBusConnection>

namespace automation {

ConnectionLeaves::ConnectionLeaves(QObject *parent) : QObject(parent) {
  const QString daemon = QStringLiteral("org.freedesktop.DBus");
  if (!QDBusConnection::sessionBus().connect(daemon, QStringLiteral("/org/freedesktop/DBus"),
                                             daemon, QStringLiteral("NameOwnerChanged"), this,
                                             SLOT(OnNameOwnerChanged(QString, QString, QString)))) {
    qCWarning(lcAutomation, "cannot hear of connections leaving the bus: their objects stay");
  }
}

void ConnectionLeaves::OnNameOwnerChanged(const QString &name, const QString &,
                                          const QString &newOwner) {
  // A unique name never changes hands: it has an owner until its connection ends.
  if (name.startsWith(QLatin1Char(':')) && newOwner.isEmpty()) {
    emit Left(name);
  }
}

} // namespace automation
