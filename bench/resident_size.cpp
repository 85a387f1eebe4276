// SPDX-License-Identifier: MIT
#include "bench/resident_size.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <fstream>
#include <string>

namespace bench {

long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    // For a line such as "VmRSS:  5120 kB" the key is its first word and 5120 is returned; the
    // unit stays unread.
    if (key == "VmRSS:") {
      long kilobytes = -1;
      status >> kilobytes;
      return kilobytes;
    }
    status.ignore(1 << 16, '\n');
  }
  // Reached when the file does not open, as for the -1 that OwnerOfBusName can return, or has no
  // VmRSS line.
  return -1;
}

pid_t OwnerOfBusName(const QString &name) {
  QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
  if (!bus) {
    return -1;
  }
  const QDBusReply<uint> reply = bus->servicePid(name);
  return reply.isValid() ? static_cast<pid_t>(reply.value()) : -1;
}

} // namespace bench
