// SPDX-License-Identifier: MIT
// Objects this program offers to other processes.
//
// An ExportedObject is registered on the program's session-bus connection at
// a path and can be handed to another process as an ObjectRef. Its D-Bus slots
// start with AdmitCall(), which turns away a call from a peer other than the
// accepted one (access denied, 0x80070005) and any call while the program is
// modal (call rejected, 0x80010001, see call_gate.h); the slot then returns at
// once and its return value is not sent.
//
// An object exported with its adaptors answers property reads and writes
// itself (property_access.h): a write of the wrong type is refused with the
// bus's InvalidArgs (type mismatch), never converted, and checkPropertyWrite
// may refuse a value.
//
// An exported object does not itself receive bus signals (a
// SignalSubscription, an object of its own, does): Unexport() drops QtDBus's
// watch of its destruction, which would otherwise walk every exported object.
//
// QDBusContext is a base of the exported object itself: QtDBus sets it only
// there. A slot that takes a counted text must be declared with WireText
// (QList<ushort>), see text.h.
#pragma once

#include "platform/automation/error.h"
#include "platform/automation/object_ref.h"

#include <QDBusContext>
#include <QObject>
#include <QString>

namespace automation {

class PropertyAccess;

/// Base of every object that this program exports on the bus.
class ExportedObject : public QObject, protected QDBusContext {
  Q_OBJECT
public:
  /// What of the object is exported.
  enum class Exports {
    AllSlots, ///< every public slot (callbacks without an interface description)
    Adaptors, ///< only the interfaces of its generated adaptors
  };

  explicit ExportedObject(QObject *parent = nullptr);
  /// Unexports the object.
  ~ExportedObject() override;

  /// Registers the object at path on the session-bus connection and returns
  /// the reference to hand over. Throws Error if the path is taken or there is
  /// no bus.
  ObjectRef ExportAt(const QString &path, Exports exports = Exports::AllSlots);
  /// Takes the object off the bus; further calls to its path fail.
  void Unexport();
  /// The reference of the exported object (empty when not exported).
  ObjectRef Ref() const { return ref_; }

  /// Accept calls only from the connection with this unique name; an empty
  /// name accepts calls from anyone (the default).
  void AcceptCallsOnlyFrom(const QString &uniqueName) { acceptedCaller_ = uniqueName; }
  /// The only accepted caller, or empty.
  const QString &AcceptedCaller() const { return acceptedCaller_; }

protected:
  /// Called before a bus client's write of a property of one of the object's
  /// interfaces is applied, with a value of the property's own type. Throws
  /// Error to refuse it; the caller gets the error and nothing is written.
  virtual void CheckPropertyWrite(const QString &interfaceName, const QString &name,
                                  const QVariant &value);
  /// First statement of every exported slot: false (and an error reply sent)
  /// when the caller is not accepted or incoming calls are refused now. Also
  /// true for a direct C++ call, which is not a bus call.
  bool AdmitCall();
  /// Answers the current bus call with a failure carrying this text instead of
  /// its result (nothing happens for a direct C++ call).
  void ReplyFailure(const QString &text);
  /// Answers the current bus call with the error's number (under the bus error
  /// name the layer maps back to it) and text.
  void ReplyError(const Error &error);
  /// Unique name of the connection that made the current bus call, or empty.
  QString CallerName() const;

  friend class PropertyAccess;

private:
  ObjectRef ref_;
  QString acceptedCaller_;
};

} // namespace automation
