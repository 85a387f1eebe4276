// SPDX-License-Identifier: MIT
// Property reads and writes of an exported object (inside the layer only).
//
// QtDBus answers org.freedesktop.DBus.Properties itself and converts what a
// client writes into the property's type: the string "yes" becomes true, an
// array of 32-bit numbers becomes a text. An adaptor for that interface is
// found before the library's own handling, so each object exported with its
// adaptors gets this one: a write whose value does not have the property's
// own bus type is refused with InvalidArgs (DISP_E_TYPEMISMATCH), and the
// object may refuse a value (ExportedObject::checkPropertyWrite).
//
// A property listed in the adaptor's class information
// "org.tessel.Automation.WriteOnly" (names separated by spaces), or whose read
// gives no value, can be written but not read: reading it fails as for a
// property that is not there.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QString>
#include <QVariantMap>

namespace automation {

class ExportedObject;

/// org.freedesktop.DBus.Properties for the adaptors of one exported object.
class PropertyAccess : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
  // The bus library describes this interface for every object already; a
  // description of its own would list it twice.
  Q_CLASSINFO("D-Bus Introspection", " ")
public:
  explicit PropertyAccess(ExportedObject *object);

public slots:
  QDBusVariant Get(const QString &interface_name, const QString &property_name);
  void Set(const QString &interface_name, const QString &property_name, const QDBusVariant &value);
  QVariantMap GetAll(const QString &interface_name);

private:
  ExportedObject *object_;
};

} // namespace automation
