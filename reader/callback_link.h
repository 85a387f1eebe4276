// SPDX-License-Identifier: MIT
// The reader's link to the relay: program-wide state shared by the
// registration (SetCallbackStatus), the callback object and the main window.
#pragma once

#include "platform/automation/object.h"
#include "platform/automation/object_ref.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

namespace reader {

class classCallback;

/// One reader's registration with the relay.
class CallbackLink {
public:
  CallbackLink() = default;
  /// Takes the callback off the bus; the relay object is released.
  ~CallbackLink();
  CallbackLink(const CallbackLink &) = delete;
  CallbackLink &operator=(const CallbackLink &) = delete;

  /// The object registered with the relay (null when none). The link owns it.
  classCallback *CallbackObject() const;
  /// The reference of the callback as the relay gave it back last.
  automation::ObjectRef callbackReference;
  /// The reader's object of the relay's class (empty when none).
  automation::Object RelayObject;
  /// True while the reader counts its callback as registered; messages are
  /// dropped while it is false.
  bool CallbackActive = false;
  /// The automation error number of the last registration that could not
  /// reach the relay; 0 when it reached it.
  std::int32_t registrationError = 0;

  /// Where messages go while registered: the main window's SeparateRtnString.
  /// It may throw; a refused hand-over (automation::Error with
  /// RPC_E_CALL_REJECTED) is retried.
  std::function<void(const std::u16string &)> receiver;

  /// Makes a new callback object, exported on the bus, and releases the one
  /// held before. Throws automation::Error when it cannot be exported.
  void ReplaceCallbackObject();
  /// Releases the callback object: it leaves the bus at once and is deleted
  /// once no call into it is running.
  void ReleaseCallbackObject();

private:
  QPointer<classCallback> callbackObject_;
};

/// The program's one link.
CallbackLink &ProgramCallbackLink();

} // namespace reader
