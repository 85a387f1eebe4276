// SPDX-License-Identifier: MIT
// Calls to the bus daemon itself (inside the layer only): asking whether a
// name has an owner, taking and releasing a name, reloading the activation
// files.
#pragma once

#include <QDBusMessage>
#include <QString>
#include <functional>

class QObject;

namespace automation {

/// A method call of org.freedesktop.DBus on the daemon's own object; the
/// caller adds the arguments and sends it.
QDBusMessage BusDaemonCall(const QString &member);

/// Asks the bus once, without waiting, whether name still has an owner, and
/// calls gone() when the bus answers that it has none. For a watch that was
/// put in place after the name may already have left: the watch would never
/// report it. Nothing is called once context is destroyed.
void WhenAlreadyGone(const QString &name, QObject *context, std::function<void()> gone);

} // namespace automation
