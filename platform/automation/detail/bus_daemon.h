// SPDX-License-Identifier: MIT
// Calls to the bus daemon itself (inside the layer only): asking whether a
// name has an owner, taking and releasing a name, reloading the activation
// files.
#pragma once

#include <QDBusMessage>
#include <QString>

namespace automation {

/// A method call of org.freedesktop.DBus on the daemon's own object; the
/// caller adds the arguments and sends it.
QDBusMessage busDaemonCall(const QString &member);

} // namespace automation
