// SPDX-License-Identifier: MIT
// Serving a creatable class.
//
// A ClassServer makes this program the server of one class: it exports the
// class factory at the class's factory path, then takes the class's well-known
// name (in this order, so an activated caller never meets a missing factory).
// Each CreateInstance makes a new object at a path below the factory path and
// counts it for the connection that asked; Release or that connection's end
// drops it. One connection may hold at most kMaxObjectsPerClient objects, and
// all connections together at most kMaxObjectsPerServer: the next
// CreateInstance is refused with E_OUTOFMEMORY, so no client, nor many of
// them, can make the server hold without bound. A server that has withdrawn
// (given up its name to end) refuses every creation as gone, so that its
// client asks again and the bus starts a fresh server. The server reports when
// its count of objects or of client connections changes and when its bus
// connection is lost, so the program can decide when to end.
#pragma once

#include "platform/automation/class_id.h"
#include "platform/automation/exported_object.h"

#include <QObject>
#include <functional>
#include <memory>

namespace automation {

class ClassFactoryObject;

/// The most objects one client connection may hold in one class server. A
/// client of this system holds one or two; the cap is far above any real use
/// and keeps one connection's objects to a few hundred kilobytes.
constexpr int kMaxObjectsPerClient = 64;
/// The most objects one class server holds for all its clients together. The
/// session bus admits only its user, so this bounds what one user's programs
/// can make a server hold: 1 024 connections at the cap above, about 250 MB,
/// where a desktop's writers and readers hold a few.
constexpr int kMaxObjectsPerServer = 65536;

/// Serves one creatable class on the session bus.
class ClassServer : public QObject {
  Q_OBJECT
public:
  /// Makes one new object of the class; the server exports it with its adaptors.
  using Factory = std::function<std::unique_ptr<ExportedObject>()>;
  /// How many objects the server holds at most.
  struct Limits {
    int perClient = kMaxObjectsPerClient;
    int total = kMaxObjectsPerServer;
  };

  ClassServer(const ClassId &classId, Factory factory, QObject *parent = nullptr);
  ClassServer(const ClassId &classId, Factory factory, Limits limits, QObject *parent = nullptr);
  ~ClassServer() override;

  /// Exports the factory and takes the well-known name. Throws Error.
  void Start();
  /// Number of objects that clients hold now.
  int ObjectCount() const;
  /// Number of client connections still on the bus: each connection that
  /// created an object counts until it leaves the bus, also after releasing
  /// its objects.
  int ClientConnectionCount() const;
  /// Gives up the well-known name, so that the next client's creation starts a
  /// fresh server instead of reaching this one on its way out. Objects already
  /// made go on being served; a creation that reaches this server from now on,
  /// also one that was on its way before the name went, is refused as the
  /// server's end (names::kServerEndingError), which Object::Create answers by
  /// asking the bus again.
  void Withdraw();

signals:
  /// The number of objects held by clients changed.
  void ObjectCountChanged(int count);
  /// A connection created its first object, or a client connection left the bus.
  void ClientConnectionCountChanged(int count);
  /// The bus connection is gone (the bus ended); the program should end.
  void BusLost();

private:
  ClassId classId_;
  std::unique_ptr<ClassFactoryObject> factory_;
  bool ownsName_ = false;
};

} // namespace automation
