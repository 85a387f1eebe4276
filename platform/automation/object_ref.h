// SPDX-License-Identifier: MIT
// Object references as they travel between processes.
//
// On the bus an object is named by the unique bus name of the connection that
// owns it and its object path; that pair, marshalled as a (so) struct, is what
// a method receives when it is handed an object. Two references name the same
// object exactly when both parts are equal. The empty reference names nothing.
#pragma once

#include <QMetaType>
#include <QString>

namespace automation {

/// An object's address on the bus: owner's unique name and object path; (so).
struct ObjectRef {
  /// Unique bus name (":1.42") of the connection that owns the object.
  QString service;
  /// Object path of the object on that connection.
  QString path;

  /// True for the reference that names no object.
  bool isEmpty() const { return service.isEmpty() && path.isEmpty(); }
  /// Identity: the same owner and the same path.
  friend bool operator==(const ObjectRef &, const ObjectRef &) = default;
};

/// Registers the layer's types (ObjectRef as (so), std::u16string as aq) with
/// QtDBus. Every entry point of the layer calls it; calling it again is cheap.
void registerTypes();

} // namespace automation

Q_DECLARE_METATYPE(automation::ObjectRef)
