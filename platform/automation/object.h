// SPDX-License-Identifier: MIT
// Client references to automation objects.
//
// An Object is one program's reference to an object in another process: made
// by creating an object of a class (which starts the class's server when none
// runs) or bound to a reference that was handed over. Calls on it are
// late-bound, by member name; each waits for its reply in a local event loop,
// so incoming calls and timers keep being served meanwhile (never a blocking
// bus call), and fails with automation::Error after CallTimeout().
//
// Values cross the bus as QtDBus marshals them, with two additions in both
// directions: std::u16string travels as 'aq' (counted, NUL kept) and ObjectRef
// as '(so)'.
#pragma once

#include "platform/automation/class_id.h"
#include "platform/automation/object_ref.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace automation {

/// A reference to an automation object, for late-bound calls by name.
class Object {
public:
  /// The empty reference.
  Object() = default;
  /// Releases the reference (see Release()).
  ~Object();
  Object(Object &&other) noexcept;
  Object &operator=(Object &&other) noexcept;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  /// Creates a new object of the class through its factory. The bus starts the
  /// server when none runs. The reference is bound to the server's unique name,
  /// so calls after the server died fail instead of reaching a new server.
  /// Throws Error: REGDB_E_CLASSNOTREG, CO_E_SERVER_EXEC_FAILURE, RPC_E_TIMEOUT...
  static Object Create(const ClassId &classId);

  /// A reference to an object that someone handed over (e.g. a callback).
  /// It is not counted: Release() only forgets it. An empty interfaceName
  /// sends calls without an interface, matched by member name alone.
  static Object Bind(const ObjectRef &ref, const QString &interfaceName = {});

  /// True for the empty reference.
  bool IsEmpty() const { return ref_.IsEmpty(); }
  /// Where the object lives: owner's unique name and path.
  const ObjectRef &Ref() const { return ref_; }
  /// The interface that calls and property accesses name.
  const QString &InterfaceName() const { return interface_; }

  /// Calls a method by name; returns its first result (invalid if none).
  QVariant Invoke(const QString &member, const QVariantList &args = {});
  /// Like Invoke(), but waits for the answer however long the callee takes:
  /// no call timeout applies. Fails at once with RPC_S_SERVER_UNAVAILABLE when
  /// the callee's connection leaves the bus, and with E_ABORT when
  /// AbandonWaitsOn() names this object meanwhile. For a callee whose
  /// answer must be counted exactly once, however late it comes.
  QVariant InvokeAwaitingAnswer(const QString &member, const QVariantList &args = {});
  /// Ends every InvokeAwaitingAnswer() that waits on ref now (E_ABORT); the
  /// answer, if it still comes, is dropped.
  static void AbandonWaitsOn(const ObjectRef &ref);
  /// Calls a method whose arguments are passed by reference: the method's
  /// results after the first are the new values of the arguments, in order,
  /// and replace them in args. Returns the first result.
  QVariant InvokeByRef(const QString &member, QVariantList &args);

  /// Reads a property by name.
  QVariant GetProperty(const QString &name);
  /// Writes a property by name.
  void SetProperty(const QString &name, const QVariant &value);

  /// Identity: both name the same object (two empty references are the same).
  bool IsSameObject(const Object &other) const { return ref_ == other.ref_; }

  /// Drops the reference and makes it empty. A created object's server is told
  /// without waiting for an answer, so releasing never blocks or fails; a
  /// server also drops the objects of a client whose connection goes away.
  void Release() noexcept;

private:
  // Takes its strings by value: a nested call during the wait may release or
  // move this reference, and with it interface_.
  enum class Wait { CallTimeout, UntilAnswered };
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the copies are the point; a reference
  // to interface_ or to a caller's list would dangle once a nested call moves this reference.
  QVariantList CallRaw(QString interfaceName, QString member, QVariantList args, const char *what,
                       Wait wait = Wait::CallTimeout);

  ObjectRef ref_;
  QString interface_;
  QString factoryPath_; // set for created (counted) objects only
};

} // namespace automation
