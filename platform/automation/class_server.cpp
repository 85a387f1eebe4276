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
#include <malloc.h>

namespace automation {
namespace {
// Objects dropped since the last trim, and whether a trim waits to run.
bool trimPending = false;
quint64 dropsSinceTrim = 0;
// A trim walks the whole heap, which takes milliseconds once a server holds
// tens of thousands of objects: it waits until about a client's cap of objects
// (some 300 kB) has been freed, instead of following every release.
constexpr quint64 kDropsPerTrim = kMaxObjectsPerClient;

// Deleted after the objects dropped before it (deleteLater keeps their order):
// hands the freed memory back to the system, so a server that a client made
// large shrinks again once that client is gone. Trimming walks the whole heap,
// so many connections that leave at once share one: a trim that finds objects
// dropped after it was posted waits behind them once more.
class TrimAfterDrop : public QObject {
public:
  TrimAfterDrop() : drops_(dropsSinceTrim) {}
  ~TrimAfterDrop() override {
    if (dropsSinceTrim != drops_) {
      (new TrimAfterDrop)->deleteLater();
      return;
    }
    trimPending = false;
    dropsSinceTrim = 0;
    malloc_trim(0);
  }

private:
  quint64 drops_;
};
} // namespace

ClassFactoryObject::ClassFactoryObject(const QString &factoryPath, ClassServer::Factory factory,
                                       ClassServer::Limits limits)
    : factoryPath_(factoryPath), factory_(std::move(factory)), limits_(limits) {
  connect(&leaves_, &ConnectionLeaves::Left, this, &ClassFactoryObject::DropObjectsOf);
}

ClassFactoryObject::~ClassFactoryObject() = default;

bool ClassFactoryObject::MayCreate(const QString &owner, const Client *client) {
  if (withdrawn_) {
    qCInfo(lcAutomation, "refused an object for %s: this server is ending", qPrintable(owner));
    sendErrorReply(ToQString(names::kServerEndingError),
                   QStringLiteral("this server is ending and makes no more objects"));
    return false;
  }
  const int held = client ? static_cast<int>(client->paths.size()) : 0;
  if (held >= limits_.perClient) {
    qCWarning(lcAutomation, "refused an object for %s, which holds %d already", qPrintable(owner),
              held);
    sendErrorReply(
        ToQString(names::kNoMemoryError),
        QStringLiteral("this client holds %1 objects, the most one client may hold").arg(held));
    return false;
  }
  if (ObjectCount() >= limits_.total) {
    qCWarning(lcAutomation, "refused an object for %s: %d objects are held for all clients",
              qPrintable(owner), ObjectCount());
    sendErrorReply(ToQString(names::kNoMemoryError),
                   QStringLiteral("this server holds %1 objects, the most it holds for all its "
                                  "clients together")
                       .arg(ObjectCount()));
    return false;
  }
  return true;
}

QDBusObjectPath ClassFactoryObject::CreateInstance() {
  const QString owner = CallerName();
  if (owner.isEmpty()) {
    return {};
  }
  auto client = clients_.find(owner);
  if (!MayCreate(owner, client == clients_.end() ? nullptr : &client->second)) {
    return {};
  }
  // Serials that only grow keep each new node at the end of its parent's list.
  const QString node = client != clients_.end()
                           ? client->second.node
                           : factoryPath_ + QLatin1Char('/') +
                                 QStringLiteral("%1").arg(nextClient_, 16, 16, QLatin1Char('0'));
  const QString path = node + QLatin1Char('/') + QString::number(nextId_++);
  auto object = factory_();
  try {
    object->ExportAt(path, ExportedObject::Exports::Adaptors);
  } catch (const Error &error) {
    sendErrorReply(QDBusError::Failed, QString::fromStdString(error.what()));
    return {};
  }
  if (client == clients_.end()) {
    ++nextClient_;
    client = clients_.emplace(owner, Client{node, {}}).first;
    emit ClientConnectionCountChanged(ClientConnectionCount());
    // The owner may have gone before this server heard of it; drop its
    // objects if it has.
    WhenAlreadyGone(owner, this, [this, owner] { DropObjectsOf(owner); });
  }
  client->second.paths.insert(path);
  objects_.emplace(path, Held{std::move(object), owner});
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
  if (const auto client = clients_.find(it->second.owner); client != clients_.end()) {
    client->second.paths.erase(it->first);
  }
  Drop(it);
  TrimLater();
  emit ObjectCountChanged(ObjectCount());
}

void ClassFactoryObject::Drop(std::map<QString, Held>::iterator it) {
  // The object may be on the stack of a call that is waiting nested below
  // us; take it off the bus now and delete it once control is back in a loop.
  ExportedObject *object = it->second.object.release();
  object->Unexport();
  object->deleteLater();
  objects_.erase(it);
  ++dropsSinceTrim;
}

void ClassFactoryObject::TrimLater() {
  if (!trimPending && dropsSinceTrim >= kDropsPerTrim) {
    trimPending = true;
    (new TrimAfterDrop)->deleteLater();
  }
}

void ClassFactoryObject::DropObjectsOf(const QString &owner) {
  const auto client = clients_.find(owner);
  if (client == clients_.end()) {
    return;
  }
  const std::set<QString> paths = std::move(client->second.paths);
  clients_.erase(client);
  for (const QString &path : paths) {
    if (const auto it = objects_.find(path); it != objects_.end()) {
      Drop(it);
    }
  }
  if (!paths.empty()) {
    TrimLater();
    emit ObjectCountChanged(ObjectCount());
  }
  emit ClientConnectionCountChanged(ClientConnectionCount());
}

ClassServer::ClassServer(const ClassId &classId, Factory factory, QObject *parent)
    : ClassServer(classId, std::move(factory), Limits{}, parent) {}

ClassServer::ClassServer(const ClassId &classId, Factory factory, Limits limits, QObject *parent)
    : QObject(parent), classId_(classId),
      factory_(std::make_unique<ClassFactoryObject>(ToQString(classId.factoryPath),
                                                    std::move(factory), limits)) {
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
  // Refuse before the name goes: a creation that the bus routed here while the
  // name was ours, and that this server reads only now, must not bind its
  // client to a server that no new client can reach.
  factory_->Withdraw();
  QDBusMessage request = BusDaemonCall(QStringLiteral("ReleaseName"));
  request << ToQString(classId_.busName);
  // Waiting serves the calls that were routed here before the bus took the
  // name away; a creation among them is refused, and its client asks again.
  const QDBusMessage reply = CallAndWait(request, CallTimeout());
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const Error error =
        ErrorFromReply(request, reply, CallKind::Call, QStringLiteral("releasing the bus name"));
    qCWarning(lcAutomation, "error 0x%08x: %s", static_cast<unsigned>(error.Number()),
              error.what());
  }
}

} // namespace automation
