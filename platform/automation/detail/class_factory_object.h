// SPDX-License-Identifier: MIT
// The class factory that a ClassServer exports (inside the layer only).
#pragma once

#include "platform/automation/class_server.h"
#include "platform/automation/exported_object.h"

#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QString>
#include <map>
#include <memory>

namespace automation {

/// Makes, counts and drops the objects of one class, per client connection.
class ClassFactoryObject : public ExportedObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tessel.Automation.ClassFactory")
public:
  ClassFactoryObject(const QString &factoryPath, ClassServer::Factory factory);
  ~ClassFactoryObject() override;

  int objectCount() const { return static_cast<int>(objects_.size()); }
  /// Connections that created an object and are still on the bus.
  int clientConnectionCount() const {
    return static_cast<int>(watcher_.watchedServices().size());
  }

public slots:
  /// Makes a new object for the caller and returns its path.
  QDBusObjectPath CreateInstance();
  /// Drops one of the caller's objects.
  void Release(const QDBusObjectPath &path);

signals:
  void objectCountChanged(int count);
  void clientConnectionCountChanged(int count);

private:
  struct Held {
    std::unique_ptr<ExportedObject> object;
    QString owner;
  };
  void drop(std::map<QString, Held>::iterator it);
  void dropObjectsOf(const QString &owner);

  QString factoryPath_;
  ClassServer::Factory factory_;
  std::map<QString, Held> objects_;
  quint64 nextId_ = 1;
  QDBusServiceWatcher watcher_;
};

} // namespace automation
