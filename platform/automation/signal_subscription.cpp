// SPDX-License-Identifier: MIT
#include "platform/automation/signal_subscription.h"

#include "platform/automation/detail/dbus_types.h"
#include "platform/automation/logging.h"

#include <QDBusConnection>

namespace automation {

// Relays one D-Bus signal to a plain handler: the constructor subscribes on the session bus,
// Deliver converts each message's arguments, and the destructor unsubscribes if connected_ says
// there is something to undo.
SignalSubscription::SignalSubscription(const ObjectRef &from, const QString &interfaceName,
                                       const QString &member, Handler handler, QObject *parent)
    : QObject(parent), from_(from), interface_(interfaceName), member_(member),
      handler_(std::move(handler)) {
  RegisterTypes();
  // An empty reference leaves connected_ false: the object stays inert and nothing is disconnected
  // later.
  if (from_.IsEmpty()) {
    return;
  }
  connected_ = QDBusConnection::sessionBus().connect(from_.service, from_.path, interface_, member_,
                                                     this, SLOT(Deliver(QDBusMessage)));
  if (!connected_) {
    qCWarning(lcAutomation, "cannot listen to %s from %s %s", qPrintable(member_),
              qPrintable(from_.service), qPrintable(from_.path));
  }
}

SignalSubscription::~SignalSubscription() {
  if (connected_) {
    // These must be the same values that were given to connect, as QtDBus matches on them to find
    // the connection.
    QDBusConnection::sessionBus().disconnect(from_.service, from_.path, interface_, member_, this,
                                             SLOT(Deliver(QDBusMessage)));
  }
}

void SignalSubscription::Deliver(const QDBusMessage &message) {
  // The bus routes by the sender's unique name already; a signal of anyone
  // else is ignored all the same.
  if (message.service() != from_.service || message.path() != from_.path || !handler_) {
    // Covers an empty handler too, since calling an empty std::function throws.
    return;
  }
  QVariantList arguments;
  // Order is kept, so the handler can pick arguments by position.
  for (const QVariant &value : message.arguments()) {
    arguments.append(FromWireForm(value));
  }
  handler_(arguments);
}

} // namespace automation
