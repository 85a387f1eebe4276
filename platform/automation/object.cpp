// SPDX-License-Identifier: MIT
#include "platform/automation/object.h"

#include "platform/automation/call_timeout.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/detail/dbus_types.h"
#include "platform/automation/detail/description.h"
#include "platform/automation/detail/kept_answers.h"
#include "platform/automation/error.h"
#include "platform/automation/logging.h"
#include "platform/automation/text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QXmlStreamReader>
#include <optional>
#include <tuple>

namespace automation {
namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// How many times a creation asks again after a server refused it as ending.
constexpr int kCreateRetries = 3;

bool IsServerEnding(const QDBusMessage &reply) {
  return reply.type() == QDBusMessage::ErrorMessage &&
         reply.errorName() == ToQString(names::kServerEndingError);
}

// Turns what QtDBus hands back into the values callers work with: the
// layer's own types, and plain values instead of wrapped ones.
QVariant FromBus(const QVariant &value) {
  if (value.userType() == qMetaTypeId<QDBusVariant>()) {
    return FromBus(qvariant_cast<QDBusVariant>(value).variant());
  }
  if (value.userType() == qMetaTypeId<WireText>()) {
    return QVariant::fromValue(FromWire(qvariant_cast<WireText>(value)));
  }
  if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
    return qvariant_cast<QDBusObjectPath>(value).path();
  }
  return FromWireForm(value);
}

// The signature of a member as the object describes itself: a method's in
// arguments, or a property's type. nullopt when the object has no such member
// (or cannot be asked). QtDBus reports a call with wrong argument types as an
// unknown method and a property write of the wrong type as an internal error;
// this tells those apart from a wrong name.
std::optional<QString> ParsedSignature(const QString &description, const QString &interfaceName,
                                       const QString &member, bool property) {
  QXmlStreamReader xml(description);
  QString currentInterface;
  std::optional<QString> found;
  bool inMember = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto attributes = xml.attributes();
      const auto name = attributes.value(QLatin1String("name"));
      if (xml.name() == QLatin1String("interface")) {
        currentInterface = name.toString();
      } else if (interfaceName.isEmpty() || currentInterface == interfaceName) {
        if (property && xml.name() == QLatin1String("property") && name == member) {
          return attributes.value(QLatin1String("type")).toString();
        }
        if (!property && xml.name() == QLatin1String("method") && name == member) {
          inMember = true;
          found = QString();
        } else if (inMember && xml.name() == QLatin1String("arg") &&
                   attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
          *found += attributes.value(QLatin1String("type")).toString();
        }
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("method") && inMember) {
      return found;
    }
  }
  return found;
}

// Objects whose answers are kept; when full, the oldest findings are dropped.
constexpr std::size_t kMaxDescribedMembers = 256;

struct DescribedMember {
  QString service;
  QString path;
  QString interfaceName;
  QString member;
  bool property;
  bool operator<(const DescribedMember &other) const {
    return std::tie(service, path, interfaceName, member, property) <
           std::tie(other.service, other.path, other.interfaceName, other.member, other.property);
  }
};

// The introspection behind a failed call, asked once per object and member: a
// callee that fails every call (the relay's callback, at every tick) must not
// make each failure cost a description of whatever size it chooses. Unique
// names are never reused, so a finding stays true for the callee's life.
std::optional<QString> DescribedSignature(const ObjectRef &ref, const QString &interfaceName,
                                          const QString &member, bool property) {
  static KeptAnswers<DescribedMember, std::optional<QString>, kMaxDescribedMembers> found;
  const DescribedMember key{ref.service, ref.path, interfaceName, member, property};
  if (const std::optional<QString> *known = found.Find(key)) {
    return *known;
  }
  // The description itself is asked once per object (detail/description.h).
  const Description description = Describe(ref);
  std::optional<QString> signature;
  if (description.answered && !description.tooLong) {
    signature = ParsedSignature(description.text, interfaceName, member, property);
  }
  found.Keep(key, signature);
  return signature;
}

QString SignatureOf(const QVariant &value) {
  if (value.userType() == qMetaTypeId<QDBusVariant>()) {
    return SignatureOf(qvariant_cast<QDBusVariant>(value).variant());
  }
  const char *signature = QDBusMetaType::typeToSignature(value.metaType());
  return signature ? QString::fromLatin1(signature) : QString();
}

Error NoObject(const QString &action) {
  return Error(hresult::E_FAIL,
               (action + QStringLiteral(": the reference names no object")).toStdString());
}

} // namespace

Object::~Object() {
  Release();
}

Object::Object(Object &&other) noexcept
    : ref_(std::move(other.ref_)), interface_(std::move(other.interface_)),
      factoryPath_(std::move(other.factoryPath_)) {
  other.ref_ = {};
  other.factoryPath_.clear();
}

Object &Object::operator=(Object &&other) noexcept {
  if (this != &other) {
    Release();
    ref_ = std::move(other.ref_);
    interface_ = std::move(other.interface_);
    factoryPath_ = std::move(other.factoryPath_);
    other.ref_ = {};
    other.factoryPath_.clear();
  }
  return *this;
}

Object Object::Create(const ClassId &classId) {
  RegisterTypes();
  const QString action = QStringLiteral("creating an object of ") + ToQString(classId.busName);
  QDBusMessage call = QDBusMessage::createMethodCall(
      ToQString(classId.busName), ToQString(classId.factoryPath),
      ToQString(names::kFactoryInterface), ToQString(names::kCreateInstance));
  call.setAutoStartService(true);
  QDBusMessage reply = CallAndWait(call, CreateTimeout());
  // A server that is ending refuses the creation only after it has given up
  // its name (or while the bus takes it away), so asking again reaches a fresh
  // server, which the bus starts. A few times, in case that one ends too.
  for (int retry = 0; retry < kCreateRetries && IsServerEnding(reply); ++retry) {
    qCInfo(lcAutomation, "%s: the server is ending; asking again", qPrintable(action));
    reply = CallAndWait(call, CreateTimeout());
  }
  if (reply.type() != QDBusMessage::ReplyMessage) {
    throw ErrorFromReply(call, reply, CallKind::Create, action);
  }
  const QVariantList results = reply.arguments();
  if (results.isEmpty() || results.constFirst().userType() != qMetaTypeId<QDBusObjectPath>()) {
    throw Error(hresult::CO_E_SERVER_EXEC_FAILURE,
                (action + QStringLiteral(": the factory gave back no object")).toStdString());
  }
  Object object;
  // The reply comes from the server's unique name: later calls go there, so a
  // server that has died is reported instead of a new one being started.
  object.ref_ = {reply.service(), qvariant_cast<QDBusObjectPath>(results.constFirst()).path()};
  object.interface_ = ToQString(classId.interfaceName);
  object.factoryPath_ = ToQString(classId.factoryPath);
  return object;
}

Object Object::Bind(const ObjectRef &ref, const QString &interfaceName) {
  RegisterTypes();
  Object object;
  object.ref_ = ref;
  object.interface_ = interfaceName;
  return object;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): by value on purpose, see object.h.
QVariantList Object::CallRaw(QString interfaceName, QString member, QVariantList args,
                             const char *what, Wait wait) {
  const QString action = QString::fromLatin1(what) + QLatin1Char(' ') + member;
  if (IsEmpty()) {
    throw NoObject(action);
  }
  RegisterTypes();
  // Everything the call needs is copied first: a nested call may release or
  // move this reference while we wait.
  QDBusMessage call =
      QDBusMessage::createMethodCall(ref_.service, ref_.path, interfaceName, member);
  call.setArguments(args);
  call.setAutoStartService(false);
  const ObjectRef ref = ref_;
  const QDBusMessage reply =
      wait == Wait::UntilAnswered ? CallAndWaitForAnswer(call) : CallAndWait(call, CallTimeout());
  if (reply.type() != QDBusMessage::ReplyMessage) {
    Error error = ErrorFromReply(call, reply, CallKind::Call, action);
    if (error.Number() == hresult::DISP_E_UNKNOWNNAME ||
        (error.Number() == hresult::E_FAIL && member == QLatin1String("Set"))) {
      const bool property = interfaceName == kPropertiesInterface;
      const QString name = property ? args.value(1).toString() : member;
      const QString target = property ? args.value(0).toString() : interfaceName;
      const auto described = DescribedSignature(ref, target, name, property);
      if (described && (!property || *described != SignatureOf(args.value(2)))) {
        throw Error(hresult::DISP_E_TYPEMISMATCH,
                    (action + QStringLiteral(": the arguments do not have the types of ") + name +
                     QStringLiteral(" (") + *described + QStringLiteral(")"))
                        .toStdString());
      }
    }
    throw error;
  }
  QVariantList results;
  for (const QVariant &value : reply.arguments()) {
    results.append(FromBus(value));
  }
  return results;
}

QVariant Object::Invoke(const QString &member, const QVariantList &args) {
  const QVariantList results = CallRaw(interface_, member, args, "calling");
  return results.isEmpty() ? QVariant() : results.constFirst();
}

QVariant Object::InvokeAwaitingAnswer(const QString &member, const QVariantList &args) {
  const QVariantList results = CallRaw(interface_, member, args, "calling", Wait::UntilAnswered);
  return results.isEmpty() ? QVariant() : results.constFirst();
}

void Object::AbandonWaitsOn(const ObjectRef &ref) {
  automation::AbandonWaitsOn(ref.service, ref.path);
}

QVariant Object::InvokeByRef(const QString &member, QVariantList &args) {
  const QVariantList results = CallRaw(interface_, member, args, "calling");
  for (qsizetype i = 1; i < results.size() && i - 1 < args.size(); ++i) {
    args[i - 1] = results[i];
  }
  return results.isEmpty() ? QVariant() : results.constFirst();
}

QVariant Object::GetProperty(const QString &name) {
  const QVariantList results =
      CallRaw(kPropertiesInterface, QStringLiteral("Get"), {interface_, name}, "reading property");
  return results.isEmpty() ? QVariant() : results.constFirst();
}

void Object::SetProperty(const QString &name, const QVariant &value) {
  CallRaw(kPropertiesInterface, QStringLiteral("Set"),
          {interface_, name, QVariant::fromValue(QDBusVariant(value))}, "writing property");
}

void Object::Release() noexcept {
  if (!factoryPath_.isEmpty() && !ref_.IsEmpty()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      QDBusMessage call = QDBusMessage::createMethodCall(ref_.service, factoryPath_,
                                                         ToQString(names::kFactoryInterface),
                                                         ToQString(names::kRelease));
      call << QVariant::fromValue(QDBusObjectPath(ref_.path));
      call.setAutoStartService(false);
      bus.send(call);
    }
  }
  ref_ = {};
  factoryPath_.clear();
}

} // namespace automation
