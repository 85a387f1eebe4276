// SPDX-License-Identifier: MIT
#include "platform/automation/name_claim.h"

#include "platform/automation/call_timeout.h"
#include "platform/automation/detail/bus_daemon.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/logging.h"

#include <QDBusConnection>

namespace automation {
namespace {

constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;

// RequestName's answer for one name: true when this connection owns it now.
bool Take(const QString &name) {
  QDBusMessage request = BusDaemonCall(QStringLiteral("RequestName"));
  request << name << kDoNotQueue;
  const QDBusMessage reply = CallAndWait(request, CallTimeout());
  if (reply.type() != QDBusMessage::ReplyMessage) {
    qCWarning(lcAutomation, "taking the bus name %s: %s", qUtf8Printable(name),
              qUtf8Printable(reply.errorMessage()));
    return false;
  }
  return reply.arguments().value(0).toUInt() == kPrimaryOwner;
}

} // namespace

NameClaim::NameClaim(const QString &prefix, int most) {
  if (!QDBusConnection::sessionBus().isConnected()) {
    qCWarning(lcAutomation, "numbering %s: not connected to the session bus",
              qUtf8Printable(prefix));
    return;
  }
  for (int n = 1; n <= most; ++n) {
    const QString name = prefix + QString::number(n);
    if (Take(name)) {
      name_ = name;
      index_ = n;
      return;
    }
  }
}

NameClaim::~NameClaim() {
  if (name_.isEmpty()) {
    return;
  }
  QDBusMessage request = BusDaemonCall(QStringLiteral("ReleaseName"));
  request << name_;
  // Nothing waits for the answer: the name is free when the connection ends
  // anyway, and an instance that closes must not stall on the bus.
  QDBusConnection::sessionBus().send(request);
}

} // namespace automation
