// SPDX-License-Identifier: MIT
#include "platform/automation/detail/bus_daemon.h"

namespace automation {

QDBusMessage busDaemonCall(const QString &member) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                        QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), member);
}

} // namespace automation
