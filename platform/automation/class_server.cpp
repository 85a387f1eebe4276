// SPDX-License-Identifier: MIT
#include "platform/automation/class_server.h"

#include "platform/automation/call_timeout.h"
#include "platform/automation/detail/bus_daemon.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/detail/class_factory_object.h"
#include "platform/automation/error.h"
#include "platform/automation/logging.h"
#include "platform/automation/text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <malloc.h>

namespace automation {
namespace {
// Deleted after the objects dropped before it (deleteLater keeps their order):
// hands the freed memory back to the system, so a server that a client made
// large shrinks again once that client is gone.
class TrimAfterDrop : public QObject {
public:
  ~TrimAfterDrop() override { malloc_trim(0); }
};
} // namespace

ClassFactoryObject::ClassFactoryObject(const QString &factoryPath, ClassServer::Factory factory)
    : factoryPath_(factoryPath), factory_(std::move(factory)) {
  watcher_.setConnection(QDBusConnection::sessionBus());
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          &ClassFactoryObject::DropObjectsOf);
}

ClassFactoryObject::~ClassFactoryObject() = default;

QDBusObjectPath ClassFactoryObject::CreateInstance() {
  const QString owner = CallerName();
  if (owner.isEmpty()) {
    return {};
  }
  const auto held = std::count_if(objects_.begin(), objects_.end(),
                                  [&](const auto &entry) { return entry.second.owner == owner; });
  if (held >= kMaxObjectsPerClient) {
    qCWarning(lcAutomation, "refused an object for %s, which holds %d already", qPrintable(owner),
              static_cast<int>(held));
    sendErrorReply(
        ToQString(names::kNoMemoryError),
        QStringLiteral("this client holds %1 objects, the most one client may hold").arg(held));
    return {};
  }
  auto object = factory_();
  const QString path = factoryPath_ + QLatin1Char('/') + QString::number(nextId_++);
  try {
    object->ExportAt(path, ExportedObject::Exports::Adaptors);
  } catch (const Error &error) {
    sendErrorReply(QDBusError::Failed, QString::fromStdString(error.what()));
    return {};
  }
  if (!watcher_.watchedServices().contains(owner)) {
    watcher_.addWatchedService(owner);
    emit ClientConnectionCountChanged(ClientConnectionCount());
    // The owner may have gone before the watch was in place; drop its objects
    // if it has.
    WhenAlreadyGone(owner, this, [this, owner] { DropObjectsOf(owner); });
  }
  objects_[path] = Held{std::move(object), owner};
  emit ObjectCountChanged(ObjectCount());
  return QDBusObjectPath(path);
}

void ClassFactoryObject::Release(const QDBusObjectPath &path) {
  const auto it = objects_.find(path.path());
  if (it == objects_.end()) {
    sendErrorReply(QDBusError::UnknownObject, QStringLiteral("no such object: ") + path.path());
    return;
  }
  if (it->second.owner != CallerName()) {
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("only the client that created an object can release it"));
    return;
  }
  Drop(it);
  (new TrimAfterDrop)->deleteLater();
  emit ObjectCountChanged(ObjectCount());
}

void ClassFactoryObject::Drop(std::map<QString, Held>::iterator it) {
  // The object may be on the stack of a call that is waiting nested below
  // us; take it off the bus now and delete it once control is back in a loop.
  ExportedObject *object = it->second.object.release();
  object->Unexport();
  object->deleteLater();
  objects_.erase(it);
}

void ClassFactoryObject::DropObjectsOf(const QString &owner) {
  const bool wasClient = watcher_.removeWatchedService(owner);
  bool dropped = false;
  for (auto it = objects_.begin(); it != objects_.end();) {
    const auto next = std::next(it);
    if (it->second.owner == owner) {
      Drop(it);
      dropped = true;
    }
    it = next;
  }
  if (dropped) {
    (new TrimAfterDrop)->deleteLater();
    emit ObjectCountChanged(ObjectCount());
  }
  if (wasClient) {
    emit ClientConnectionCountChanged(ClientConnectionCount());
  }
}

ClassServer::ClassServer(const ClassId &classId, Factory factory, QObject *parent)
    : QObject(parent), classId_(classId), factory_(std::make_unique<ClassFactoryObject>(
                                              ToQString(classId.factoryPath), std::move(factory))) {
  connect(factory_.get(), &ClassFactoryObject::ObjectCountChanged, this,
          &ClassServer::ObjectCountChanged);
  connect(factory_.get(), &ClassFactoryObject::ClientConnectionCountChanged, this,
          &ClassServer::ClientConnectionCountChanged);
}

ClassServer::~ClassServer() = default;

int ClassServer::ObjectCount() const {
  return factory_->ObjectCount();
}

int ClassServer::ClientConnectionCount() const {
  return factory_->ClientConnectionCount();
}

void ClassServer::Start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    throw Error(hresult::RPC_E_DISCONNECTED, "serving a class: not connected to the session bus");
  }
  // A server started by the bus keeps running after the bus is gone unless
  // it listens for the local end of its connection.
  bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
              QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
              SIGNAL(BusLost()));
  // Export the factory before taking the name, so that a caller whom the bus
  // activated us for never finds the name without its factory.
  factory_->ExportAt(ToQString(classId_.factoryPath), ExportedObject::Exports::AllSlots);

  QDBusMessage request = BusDaemonCall(QStringLiteral("RequestName"));
  constexpr uint kDoNotQueue = 4;
  request << ToQString(classId_.busName) << kDoNotQueue;
  const QDBusMessage reply = CallAndWait(request, CallTimeout());
  if (reply.type() != QDBusMessage::ReplyMessage) {
    throw ErrorFromReply(request, reply, CallKind::Call, QStringLiteral("taking the bus name"));
  }
  constexpr uint kPrimaryOwner = 1;
  const uint result = reply.arguments().value(0).toUInt();
  if (result != kPrimaryOwner) {
    throw Error(hresult::CO_E_SERVER_EXEC_FAILURE,
                ("serving a class: the name " + ToQString(classId_.busName) +
                 " is owned by another program")
                    .toStdString());
  }
  ownsName_ = true;
}

void ClassServer::Withdraw() {
  if (!ownsName_) {
    return;
  }
  ownsName_ = false;
  QDBusMessage request = BusDaemonCall(QStringLiteral("ReleaseName"));
  request << ToQString(classId_.busName);
  // Waiting serves the calls that were routed here before the bus took the
  // name away; a creation among them keeps this server alive for its client.
  const QDBusMessage reply = CallAndWait(request, CallTimeout());
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const Error error =
        ErrorFromReply(request, reply, CallKind::Call, QStringLiteral("releasing the bus name"));
    qCWarning(lcAutomation, "error 0x%08x: %s", static_cast<unsigned>(error.Number()),
              error.what());
  }
}

} // namespace automation
