// SPDX-License-Identifier: MIT
#include "relay/relay_server.h"

#include "platform/automation/error.h"
#include "platform/automation/exported_check.h"
#include "platform/automation/logging.h"
#include "platform/automation/object.h"
#include "platform/automation/retry_pause.h"
#include "platform/automation/text.h"
#include "relay/logging.h"
#include "relay/tessel_messages_class.h"

#include <QCoreApplication>

namespace relay {

RelayServer::RelayServer() {
  // There is no task list to leave: the relay never has a window.
  ensureHiddenForm();
  connect(&callerWatch_, &automation::PeerWatch::gone, this, &RelayServer::callbackGone);
}

RelayServer::~RelayServer() = default;

void RelayServer::ensureHiddenForm() {
  if (!form_) {
    form_ = std::make_unique<HiddenServerForm>();
    // Queued: the tick then runs from the event queue, not inside the timer's
    // own event, so a nested DropObjectReference may destroy the form (and the
    // timer) while a tick is still delivering.
    connect(&form_->timTesselServer(), &QTimer::timeout, this, &RelayServer::tick,
            Qt::QueuedConnection);
  }
}

bool RelayServer::AddObjectReference(const automation::ObjectRef &caller,
                                     const QString &callerConnection) {
  // A reference is only a bus name and a path: without this check anyone could
  // make the relay call into a third program.
  if (caller.isEmpty() || caller.service != callerConnection) {
    return false;
  }
  // Nor may it name a path of its own that holds nothing: the relay would then
  // call into the void and the registered reader would be silenced. (Asking
  // waits, and serves other calls meanwhile: what follows reads the state
  // afresh.)
  if (!automation::isExportedObject(caller)) {
    return false;
  }
  if (!waitingOn_.isEmpty() && !(waitingOn_ == caller)) {
    // The running delivery waits for a callback that is no longer the one: its
    // message stays pending and goes to this one at the next tick, instead of
    // waiting for a reader that may be frozen for good.
    automation::Object::abandonWaitsOn(waitingOn_);
  }
  storedCaller_ = caller;
  storedCallerGone_ = false;
  callerWatch_.watch(caller.service);
  ensureHiddenForm();
  clientRegistered_ = true;
  // A form that exists keeps its phase: registering does not restart the
  // countdown to the next tick.
  schedule();
  emit callbackChanged(storedCaller_);
  return true;
}

bool RelayServer::DropObjectReference(const automation::ObjectRef &caller,
                                      const QString &callerConnection) {
  // No one may unregister another program's callback.
  if (!caller.isEmpty() && caller.service != callerConnection) {
    return false;
  }
  if (!(caller == storedCaller_)) {
    return false;
  }
  clientRegistered_ = false;
  form_.reset();
  storedCaller_ = {};
  storedCallerGone_ = false;
  callerWatch_.watch({});
  emit callbackChanged(storedCaller_);
  checkFinished();
  return true;
}

void RelayServer::setMMFileInfo(const std::u16string &message) {
  storedMessage_ = message;
  messagePending_ = true;
  ++messageGeneration_;
  schedule();
}

void RelayServer::setIsServer(bool value) {
  isServer_ = value;
  schedule();
}

void RelayServer::setClientAutomagic(bool value) {
  clientAutomagic_ = value;
  schedule();
}

void RelayServer::setClientObjectCount(int count) {
  clientObjects_ = count;
  checkFinished();
}

void RelayServer::setClientConnectionCount(int count) {
  clientConnections_ = count;
  checkFinished();
}

bool RelayServer::isIdle() const {
  if (clientObjects_ == 0 && !form_) {
    return true;
  }
  // Every client has left the bus (killed, or ended without unregistering):
  // there is no one left to serve, hidden form or not.
  const bool callbackAlive = clientRegistered_ && !storedCallerGone_;
  return clientConnections_ == 0 && clientObjects_ == 0 && !callbackAlive;
}

void RelayServer::checkFinished() {
  if (isIdle()) {
    emit finished();
  }
}

void RelayServer::callbackGone(const QString &connection) {
  if (!clientRegistered_ || storedCaller_.service != connection) {
    return;
  }
  storedCallerGone_ = true;
  schedule();
  checkFinished();
}

bool RelayServer::hasWorkForATick() const {
  return !tickRunning_ && messagePending_ && !isServer_ && clientAutomagic_ && clientRegistered_ &&
         !storedCallerGone_;
}

void RelayServer::schedule() {
  if (!form_) {
    return;
  }
  if (hasWorkForATick()) {
    form_->armTick();
  } else {
    form_->sleep();
  }
}

void RelayServer::tick() {
  // A tick that waits for its call or between retries serves the event loop:
  // no second tick starts inside it.
  if (tickRunning_ || !form_) {
    return;
  }
  if (!hasWorkForATick()) {
    schedule();
    return;
  }
  tickRunning_ = true;
  int retries = 0;
  for (;;) {
    // Read afresh on every attempt: a nested call may have stored a newer
    // message or registered another callback meanwhile.
    const std::uint64_t generation = messageGeneration_;
    waitingOn_ = storedCaller_;
    automation::Object callback = automation::Object::bind(storedCaller_);
    try {
      // However long the reader takes: a message it received counts as
      // delivered once, never sent again because the answer was late.
      callback.invokeAwaitingAnswer(automation::toQString(kReceiveData),
                                    {QVariant::fromValue(storedMessage_)});
      if (messageGeneration_ == generation) {
        messagePending_ = false;
      }
      break;
    } catch (const automation::Error &error) {
      if (error.number() == automation::hresult::RPC_S_SERVER_UNAVAILABLE &&
          callback.ref() == storedCaller_) {
        // The bus says the reader's connection is gone: no later tick can reach it.
        storedCallerGone_ = true;
      }
      if (error.number() != automation::hresult::RPC_E_CALL_REJECTED ||
          retries == automation::kMaxCallRetries) {
        // The message stays pending; the next tick offers it again (to the
        // callback that replaced the one waited for, after E_ABORT).
        if (error.number() != automation::hresult::E_ABORT && failureLoggedFor_ != generation) {
          failureLoggedFor_ = generation;
          automation::warnCaughtFailure(lcRelay(), "delivering a message to the reader failed");
        }
        break;
      }
      const int yields = automation::nextRetryYieldCount();
      for (int i = 0; i < yields; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
      }
      ++retries;
    }
  }
  waitingOn_ = {};
  tickRunning_ = false;
  schedule();
  if (storedCallerGone_) {
    checkFinished();
  }
}

} // namespace relay
