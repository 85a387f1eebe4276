// SPDX-License-Identifier: MIT
#include "platform/automation/signal_subscription.h"

#include "platform/automation/detail/dbus_types.h"
#include "platform/automation/logging.h"

#include <QDBusArgument>
#include <QDBusConnection>

namespace automation {

SignalSubscription::SignalSubscription(const ObjectRef &from, const QString &interfaceName,
                                       const QString &member, Handler handler, QObject *parent)
    : QObject(parent), from_(from), interface_(interfaceName), member_(member),
      handler_(std::move(handler)) {
  registerTypes();
  if (from_.isEmpty()) {
    return;
  }
  connected_ = QDBusConnection::sessionBus().connect(from_.service, from_.path, interface_, member_,
                                                     this, SLOT(deliver(QDBusMessage)));
  if (!connected_) {
    qCWarning(lcAutomation, "cannot listen to %s from %s %s", qPrintable(member_),
              qPrintable(from_.service), qPrintable(from_.path));
  }
}

SignalSubscription::~SignalSubscription() {
  if (connected_) {
    QDBusConnection::sessionBus().disconnect(from_.service, from_.path, interface_, member_, this,
                                             SLOT(deliver(QDBusMessage)));
  }
}

void SignalSubscription::deliver(const QDBusMessage &message) {
  // The bus routes by the sender's unique name already; a signal of anyone
  // else is ignored all the same.
  if (message.service() != from_.service || message.path() != from_.path || !handler_) {
    return;
  }
  QVariantList arguments;
  for (const QVariant &value : message.arguments()) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const auto argument = qvariant_cast<QDBusArgument>(value);
      if (argument.currentSignature() == QLatin1String("(so)")) {
        ObjectRef ref;
        argument >> ref;
        arguments.append(QVariant::fromValue(ref));
        continue;
      }
      if (argument.currentSignature() == QLatin1String("aq")) {
        std::u16string text;
        argument >> text;
        arguments.append(QVariant::fromValue(text));
        continue;
      }
    }
    arguments.append(value);
  }
  handler_(arguments);
}

} // namespace automation
