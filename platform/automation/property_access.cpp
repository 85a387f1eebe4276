// SPDX-License-Identifier: MIT
#include "platform/automation/detail/property_access.h"

#include "platform/automation/exported_object.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMetaProperty>
#include <vector>

namespace automation {
namespace {

// Answers property reads and writes from the bus by searching the exported object's other adaptors
// through their Qt meta-objects. Get, GetAll and Set first ask admitCall and stop if it refuses,
// then let adaptorsFor pick the adaptors of the named interface. For a single property, the first
// adaptor that declares it decides the outcome. Reads pass through readValue, which hides
// write-only properties; writes must match the declared bus type and pass checkPropertyWrite
// before the setter runs. Failures are sent as error replies through the object.
const char *const kWriteOnlyInfo = "org.tessel.Automation.WriteOnly";

QString interfaceOf(const QObject *adaptor) {
  const QMetaObject *meta = adaptor->metaObject();
  // The index is -1 when the class declares no such info; the adaptor then has an empty interface
  // name and is found only by calls that name no interface.
  const int index = meta->indexOfClassInfo("D-Bus Interface");
  return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

bool isWriteOnly(const QObject *adaptor, const QString &name) {
  const QMetaObject *meta = adaptor->metaObject();
  const int index = meta->indexOfClassInfo(kWriteOnlyInfo);
  // The class info is a space-separated list compared by whole names: "Password Pin" covers
  // Password and Pin, but not Pass.
  return index >= 0 &&
         QString::fromLatin1(meta->classInfo(index).value()).split(QLatin1Char(' ')).contains(name);
}

// The bus type of a value as it arrived: a container comes as a QDBusArgument
// still in its wire form.
QString wireSignature(const QVariant &value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    return qvariant_cast<QDBusArgument>(value).currentSignature();
  }
  const char *signature = QDBusMetaType::typeToSignature(value.metaType());
  return signature ? QString::fromLatin1(signature) : QString();
}

} // namespace

PropertyAccess::PropertyAccess(ExportedObject *object)
    : QDBusAbstractAdaptor(object), object_(object) {}

namespace {

// The adaptors of the object that serve interfaceName (all of them when it is
// empty), this one left out.
std::vector<QObject *> adaptorsFor(QObject *object, const QObject *self,
                                   const QString &interfaceName) {
  std::vector<QObject *> found;
  for (QObject *child : object->children()) {
    // Children that are not adaptors are skipped, and so is this adaptor, which would otherwise
    // search itself for the property.
    if (child == self || !qobject_cast<QDBusAbstractAdaptor *>(child)) {
      continue;
    }
    if (interfaceName.isEmpty() || interfaceOf(child) == interfaceName) {
      found.push_back(child);
    }
  }
  return found;
}

// A property that a bus client may see: readable, and not write-only.
bool readValue(QObject *adaptor, const QMetaProperty &property, QVariant &value) {
  if (!property.isReadable() || isWriteOnly(adaptor, QString::fromLatin1(property.name()))) {
    return false;
  }
  // A getter that yields an invalid QVariant counts as unreadable, because there is no value to
  // send.
  value = property.read(adaptor);
  return value.isValid();
}

} // namespace

QDBusVariant PropertyAccess::Get(const QString &interface_name, const QString &property_name) {
  if (!object_->admitCall()) {
    return {};
  }
  for (QObject *adaptor : adaptorsFor(object_, this, interface_name)) {
    const QMetaObject *meta = adaptor->metaObject();
    const int index = meta->indexOfProperty(property_name.toLatin1().constData());
    // One test covers two cases: -1 for an unknown name, and an index below the offset for a
    // property inherited from a base class, such as QObject's objectName, which is not part of the
    // interface.
    if (index < meta->propertyOffset()) {
      continue;
    }
    QVariant value;
    if (readValue(adaptor, meta->property(index), value)) {
      return QDBusVariant(value);
    }
    // The property exists here but may not be read, so the search ends. The caller gets the same
    // error as for an unknown name.
    break;
  }
  object_->sendErrorReply(QDBusError::UnknownProperty,
                          QStringLiteral("no readable property ") + property_name);
  return {};
}

QVariantMap PropertyAccess::GetAll(const QString &interface_name) {
  QVariantMap all;
  if (!object_->admitCall()) {
    return all;
  }
  for (QObject *adaptor : adaptorsFor(object_, this, interface_name)) {
    const QMetaObject *meta = adaptor->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      QVariant value;
      // Unreadable and write-only properties are left out without an error, and an interface that
      // no adaptor serves gives an empty map.
      if (readValue(adaptor, meta->property(i), value)) {
        all.insert(QString::fromLatin1(meta->property(i).name()), value);
      }
    }
  }
  return all;
}

void PropertyAccess::Set(const QString &interface_name, const QString &property_name,
                         const QDBusVariant &value) {
  if (!object_->admitCall()) {
    return;
  }
  for (QObject *adaptor : adaptorsFor(object_, this, interface_name)) {
    const QMetaObject *meta = adaptor->metaObject();
    const int index = meta->indexOfProperty(property_name.toLatin1().constData());
    if (index < meta->propertyOffset()) {
      continue;
    }
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable()) {
      object_->sendErrorReply(QDBusError::PropertyReadOnly,
                              QStringLiteral("the property ") + property_name +
                                  QStringLiteral(" cannot be written"));
      return;
    }
    const char *wanted = QDBusMetaType::typeToSignature(property.metaType());
    const QString given = wireSignature(value.variant());
    // The signatures must be equal because QMetaProperty::write would otherwise try to convert: a
    // string "5" sent to an int property (s against i) is refused here instead of being stored as
    // 5. A property type unknown to QtDBus has no signature and is refused too.
    if (!wanted || given != QLatin1String(wanted)) {
      object_->sendErrorReply(QDBusError::InvalidArgs,
                              QStringLiteral("the property ") + property_name +
                                  QStringLiteral(" takes ") + QLatin1String(wanted ? wanted : "?") +
                                  QStringLiteral(", not ") + given);
      return;
    }
    QVariant typed = value.variant();
    if (typed.metaType() == QMetaType::fromType<QDBusArgument>()) {
      // This creates an empty value of the property's own type, giving demarshall storage to fill
      // from the wire form.
      QVariant converted{property.metaType()};
      if (!QDBusMetaType::demarshall(qvariant_cast<QDBusArgument>(typed), property.metaType(),
                                     converted.data())) {
        object_->sendErrorReply(QDBusError::InvalidArgs,
                                QStringLiteral("the value for ") + property_name +
                                    QStringLiteral(" cannot be read as ") + QLatin1String(wanted));
        return;
      }
      typed = converted;
    }
    try {
      // The check runs after the conversion, so it sees exactly the value that would be written.
      // If it throws Error, the caller gets that error and the setter is not called.
      object_->checkPropertyWrite(interfaceOf(adaptor), property_name, typed);
    } catch (const Error &error) {
      object_->replyError(error);
      return;
    }
    if (!property.write(adaptor, typed)) {
      object_->sendErrorReply(QDBusError::Failed, QStringLiteral("the property ") + property_name +
                                                      QStringLiteral(" could not be written"));
    }
    return;
  }
  object_->sendErrorReply(QDBusError::UnknownProperty,
                          QStringLiteral("no property ") + property_name);
}

} // namespace automation
