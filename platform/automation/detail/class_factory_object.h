// SPDX-License-Identifier: MIT
// The class factory that a ClassServer exports (inside the layer only).
//
// Objects are kept by path and, for each client connection, the paths it
// holds, so that a creation, a release and a connection's end cost O(log n)
// however many objects and connections there are. Each connection's objects
// live below a node of their own (factory/<serial>/<id>, the serial in 16 hex
// digits), with serials that grow: QtDBus keeps the children of a node in one sorted array, which a
// flat factory node of tens of thousands of objects made slow to insert into and to erase from.
#pragma once

#include "platform/automation/class_server.h"
#include "platform/automation/detail/connection_leaves.h"
#include "platform/automation/exported_object.h"

#include <QDBusObjectPath>
#include <QString>
#include <map>
#include <memory>
#include <set>

namespace automation {

/// Makes, counts and drops the objects of one class, per client connection.
class ClassFactoryObject : public ExportedObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tessel.Automation.ClassFactory")
public:
  ClassFactoryObject(const QString &factoryPath, ClassServer::Factory factory,
                     ClassServer::Limits limits);
  ~ClassFactoryObject() override;

  int ObjectCount() const { return static_cast<int>(objects_.size()); }
  /// Connections that created an object and are still on the bus.
  int ClientConnectionCount() const { return static_cast<int>(clients_.size()); }
  /// From now on every creation is refused as the server's end
  /// (names::kServerEndingError).
  void Withdraw() { withdrawn_ = true; }

public slots:
  /// Makes a new object for the caller and returns its path.
  QDBusObjectPath CreateInstance();
  /// Drops one of the caller's objects.
  void Release(const QDBusObjectPath &path);

signals:
  void ObjectCountChanged(int count);
  void ClientConnectionCountChanged(int count);

private:
  struct Held {
    std::unique_ptr<ExportedObject> object;
    QString owner;
  };
  struct Client {
    QString node; // the path below which its objects live
    std::set<QString> paths;
  };
  // Refuses the creation (and answers the call) when the caller may not have
  // another object; false then.
  bool MayCreate(const QString &owner, const Client *client);
  void Drop(std::map<QString, Held>::iterator it);
  void DropObjectsOf(const QString &owner);
  // Hands freed memory back once the dropped objects are deleted.
  void TrimLater();

  QString factoryPath_;
  ClassServer::Factory factory_;
  ClassServer::Limits limits_;
  std::map<QString, Held> objects_;
  std::map<QString, Client> clients_;
  quint64 nextId_ = 1;
  quint64 nextClient_ = 1;
  bool withdrawn_ = false;
  ConnectionLeaves leaves_;
};

} // namespace automation
