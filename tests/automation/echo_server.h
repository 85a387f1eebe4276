// SPDX-License-Identifier: MIT
// A small creatable class for the layer's tests: the objects of
// automation_test_server, exported through a hand-written adaptor.
#pragma once

#include "platform/automation/class_id.h"
#include "platform/automation/class_server.h"
#include "platform/automation/exported_object.h"
#include "platform/automation/object_ref.h"
#include "platform/automation/text.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

namespace echo {

// Describes the class that the tests create and the pair of types behind each object. Calls from
// the bus arrive at EchoAdaptor, which answers the arithmetic and the echoes itself and passes
// Value and ObjectCount on to its EchoObject. The interface name given here must equal the one in
// the adaptor's class info, or calls would not find it.
inline constexpr automation::ClassId kEchoClass{
    "org.tessel.Test.EchoServer", "/org/tessel/Test/EchoServer/Echo", "org.tessel.Test.Echo"};

/// The test server holds at most this many objects for all its clients, so
/// that two clients reach the cap (the per-client cap stays the layer's).
inline constexpr int kEchoMaxObjects = 100;

class EchoObject : public automation::ExportedObject {
  Q_OBJECT
  Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
  explicit EchoObject(automation::ClassServer *&server);
  int Value() const { return value_; }
  void SetValue(int value) { value_ = value; }
  automation::ClassServer *Server() const { return server_; }

private:
  // A reference to the pointer, since the pointer is set after the factory is built; the variable
  // must outlive the objects.
  automation::ClassServer *&server_;
  int value_ = 0;
};

class EchoAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tessel.Test.Echo")
  Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
  explicit EchoAdaptor(EchoObject *parent) : QDBusAbstractAdaptor(parent), object_(parent) {}
  int Value() const { return object_->Value(); }
  void SetValue(int value) { object_->SetValue(value); }

public slots:
  int Add(int a, int b) { return a + b; }
  QList<ushort> EchoText(const QList<ushort> &text) { return text; }
  bool EchoRef(const automation::ObjectRef &in, automation::ObjectRef &out) {
    out = in;
    return true;
  }
  int ObjectCount() { return object_->Server()->ObjectCount(); }
  /// Gives up the class's name as a server does that ends.
  void Withdraw() { object_->Server()->Withdraw(); }
  /// Calls ReceiveData(text) on target and returns the HRESULT it got (0 on success).
  int CallBack(const automation::ObjectRef &target, const QList<ushort> &text);

private:
  // Also the adaptor's parent, which deletes it.
  EchoObject *object_;
};

} // namespace echo
