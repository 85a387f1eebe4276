// SPDX-License-Identifier: MIT
#include "platform/automation/detail/dbus_types.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace automation {

// Converts the layer's own types to and from their bus form with stream operators, which
// RegisterTypes makes known to QtDBus; that has to happen before such a value travels inside a
// variant or as a slot's argument. FromWireForm uses the same operators for a value that QtDBus
// left undecoded.
QDBusArgument &operator<<(QDBusArgument &argument, const ObjectRef &ref) {
  argument.beginStructure();
  argument << ref.service << QDBusObjectPath(ref.path.isEmpty() ? QStringLiteral("/") : ref.path);
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectRef &ref) {
  QDBusObjectPath path;
  argument.beginStructure();
  argument >> ref.service >> path;
  argument.endStructure();
  ref.path = path.path();
  // Only an empty service together with "/" means the empty reference. With service ":1.5" the
  // path "/" stays, so a reference sent as (":1.5", "") comes back as (":1.5", "/").
  if (ref.service.isEmpty() && ref.path == QLatin1String("/")) {
    ref.path.clear();
  }
  return argument;
}

QVariant FromWireForm(const QVariant &value) {
  if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
    return value;
  }
  const auto argument = qvariant_cast<QDBusArgument>(value);
  // The signature is read first because extracting moves the argument on; an unknown one leaves
  // value untouched.
  const QString signature = argument.currentSignature();
  if (signature == QLatin1String("(so)")) {
    ObjectRef ref;
    argument >> ref;
    return QVariant::fromValue(ref);
  }
  if (signature == QLatin1String("aq")) {
    std::u16string text;
    argument >> text;
    return QVariant::fromValue(text);
  }
  return value;
}

void RegisterTypes() {
  // The static initializer runs once, so each ExportedObject constructor can call this.
  static const bool kRegistered = [] {
    qDBusRegisterMetaType<ObjectRef>();
    qDBusRegisterMetaType<std::u16string>();
    // QtDBus finds a slot's parameter types by the names moc recorded, so the
    // alias must be known by name as well, spelt either way.
    qRegisterMetaType<WireText>("automation::WireText");
    qRegisterMetaType<WireText>("WireText");
    return true;
  }();
  (void)kRegistered;
}

} // namespace automation

QDBusArgument &operator<<(QDBusArgument &argument, const std::u16string &text) {
  argument << automation::ToWire(text);
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, std::u16string &text) {
  automation::WireText units;
  argument >> units;
  text = automation::FromWire(units);
  return argument;
}
