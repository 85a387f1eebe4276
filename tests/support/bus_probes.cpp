// SPDX-License-Identifier: MIT
#include "tests/support/bus_probes.h"

#include "messages/tessel_messages_class.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace test_support {

QString RelayBusName() {
  // Passing the length with the pointer means the conversion does not look for a terminating NUL.
  return QString::fromLatin1(messages::kTesselMessagesClass.busName.data(),
                             messages::kTesselMessagesClass.busName.size());
}

bool NameHasOwner(const QString &name) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

bool RelayRunning() {
  return NameHasOwner(RelayBusName());
}

pid_t RelayPid() {
  // A name without an owner has no process to ask about, so the ownership test comes first and
  // turns that case into 0.
  if (!RelayRunning()) {
    return 0;
  }
  return static_cast<pid_t>(
      QDBusConnection::sessionBus().interface()->servicePid(RelayBusName()).value());
}

} // namespace test_support
