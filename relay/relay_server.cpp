// SPDX-License-Identifier: MIT
#include "relay/relay_server.h"

#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/exported_check.h"
#include "platform/automation/logging.h"
#include "platform/automation/object.h"
#include "platform/automation/retry_pause.h"
#include "platform/automation/text.h"
#include "relay/logging.h"

#include <QCoreApplication>

namespace relay {

RelayServer::RelayServer() {
  // There is no task list to leave: the relay never has a window.
  EnsureHiddenForm();
  connect(&callerWatch_, &automation::PeerWatch::Gone, this, &RelayServer::CallbackGone);
}

RelayServer::~RelayServer() = default;

void RelayServer::EnsureHiddenForm() {
  if (!form_) {
    form_ = std::make_unique<HiddenServerForm>();
    // Queued: the tick then runs from the event queue, not inside the timer's
    // own event, so a nested DropObjectReference may destroy the form (and the
    // timer) while a tick is still delivering.
    connect(&form_->timTesselServer(), &QTimer::timeout, this, &RelayServer::Tick,
            Qt::QueuedConnection);
  }
}

bool RelayServer::AddObjectReference(const automation::ObjectRef &caller,
                                     const QString &callerConnection) {
  // A reference is only a bus name and a path: without this check anyone could
  // make the relay call into a third program.
  if (caller.IsEmpty() || caller.service != callerConnection) {
    return false;
  }
  // Nor may it name a path of its own that holds nothing: the relay would then
  // call into the void and the registered reader would be silenced. (Asking
  // waits, and serves other calls meanwhile: what follows reads the state
  // afresh.)
  if (!automation::IsExportedObject(caller)) {
    return false;
  }
  if (!waitingOn_.IsEmpty() && !(waitingOn_ == caller)) {
    // The running delivery waits for a callback that is no longer the one: its
    // message stays pending and goes to this one at the next tick, instead of
    // waiting for a reader that may be frozen for good.
    automation::Object::AbandonWaitsOn(waitingOn_);
  }
  storedCaller_ = caller;
  storedCallerGone_ = false;
  callerWatch_.Watch(caller.service);
  EnsureHiddenForm();
  clientRegistered_ = true;
  // A form that exists keeps its phase: registering does not restart the
  // countdown to the next tick.
  Schedule();
  emit CallbackChanged(storedCaller_);
  return true;
}

bool RelayServer::DropObjectReference(const automation::ObjectRef &caller,
                                      const QString &callerConnection) {
  // No one may unregister another program's callback.
  if (!caller.IsEmpty() && caller.service != callerConnection) {
    return false;
  }
  if (!(caller == storedCaller_)) {
    return false;
  }
  clientRegistered_ = false;
  form_.reset();
  storedCaller_ = {};
  storedCallerGone_ = false;
  callerWatch_.Watch({});
  emit CallbackChanged(storedCaller_);
  CheckFinished();
  return true;
}

void RelayServer::SetMMFileInfo(const std::u16string &message) {
  storedMessage_ = message;
  messagePending_ = true;
  ++messageGeneration_;
  Schedule();
}

void RelayServer::SetIsServer(bool value) {
  isServer_ = value;
  Schedule();
}

void RelayServer::SetClientAutomagic(bool value) {
  clientAutomagic_ = value;
  Schedule();
}

void RelayServer::SetClientObjectCount(int count) {
  clientObjects_ = count;
  CheckFinished();
}

void RelayServer::SetClientConnectionCount(int count) {
  clientConnections_ = count;
  CheckFinished();
}

bool RelayServer::IsIdle() const {
  if (clientObjects_ == 0 && !form_) {
    return true;
  }
  // Every client has left the bus (killed, or ended without unregistering):
  // there is no one left to serve, hidden form or not.
  const bool callbackAlive = clientRegistered_ && !storedCallerGone_;
  return clientConnections_ == 0 && clientObjects_ == 0 && !callbackAlive;
}

void RelayServer::CheckFinished() {
  if (IsIdle()) {
    emit Finished();
  }
}

void RelayServer::CallbackGone(const QString &connection) {
  if (!clientRegistered_ || storedCaller_.service != connection) {
    return;
  }
  storedCallerGone_ = true;
  Schedule();
  CheckFinished();
}

bool RelayServer::HasWorkForATick() const {
  return !tickRunning_ && messagePending_ && !isServer_ && clientAutomagic_ && clientRegistered_ &&
         !storedCallerGone_;
}

void RelayServer::Schedule() {
  if (!form_) {
    return;
  }
  if (HasWorkForATick()) {
    form_->ArmTick();
  } else {
    form_->Sleep();
  }
}

void RelayServer::Tick() {
  // A tick that waits for its call or between retries serves the event loop:
  // no second tick starts inside it.
  if (tickRunning_ || !form_) {
    return;
  }
  if (!HasWorkForATick()) {
    Schedule();
    return;
  }
  tickRunning_ = true;
  int retries = 0;
  for (;;) {
    // Read afresh on every attempt: a nested call may have stored a newer
    // message or registered another callback meanwhile.
    const std::uint64_t generation = messageGeneration_;
    waitingOn_ = storedCaller_;
    automation::Object callback = automation::Object::Bind(storedCaller_);
    try {
      // However long the reader takes: a message it received counts as
      // delivered once, never sent again because the answer was late.
      callback.InvokeAwaitingAnswer(automation::ToQString(messages::kReceiveData),
                                    {QVariant::fromValue(storedMessage_)});
      if (messageGeneration_ == generation) {
        messagePending_ = false;
      }
      break;
    } catch (const automation::Error &error) {
      if (error.Number() == automation::hresult::RPC_S_SERVER_UNAVAILABLE &&
          callback.Ref() == storedCaller_) {
        // The bus says the reader's connection is gone: no later tick can reach it.
        storedCallerGone_ = true;
      }
      if (error.Number() != automation::hresult::RPC_E_CALL_REJECTED ||
          retries == automation::kMaxCallRetries) {
        // The message stays pending; the next tick offers it again (to the
        // callback that replaced the one waited for, after E_ABORT).
        if (error.Number() != automation::hresult::E_ABORT && failureLoggedFor_ != generation) {
          failureLoggedFor_ = generation;
          automation::WarnCaughtFailure(lcRelay(), "delivering a message to the reader failed");
        }
        break;
      }
      const int yields = automation::NextRetryYieldCount();
      for (int i = 0; i < yields; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
      }
      ++retries;
    }
  }
  waitingOn_ = {};
  tickRunning_ = false;
  Schedule();
  if (storedCallerGone_) {
    CheckFinished();
  }
}

} // namespace relay
