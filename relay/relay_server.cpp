#include "relay/relay_server.h"

#include "platform/automation/error.h"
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
  form_->timTesselServer().start();
}

bool RelayServer::AddObjectReference(const automation::ObjectRef &caller,
                                     const QString &callerConnection) {
  // A reference is only a bus name and a path: without this check anyone could
  // make the relay call into a third program.
  if (caller.isEmpty() || caller.service != callerConnection) {
    return false;
  }
  storedCaller_ = caller;
  ensureHiddenForm();
  clientRegistered_ = true;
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
  checkFinished();
  return true;
}

void RelayServer::setMMFileInfo(const std::u16string &message) {
  storedMessage_ = message;
  messagePending_ = true;
  ++messageGeneration_;
}

void RelayServer::setClientObjectCount(int count) {
  clientObjects_ = count;
  checkFinished();
}

void RelayServer::checkFinished() {
  if (isIdle()) {
    emit finished();
  }
}

void RelayServer::tick() {
  // A tick that waits for its call or between retries serves the event loop,
  // where the timer goes on firing: no second tick starts inside it.
  if (tickRunning_ || !form_) {
    return;
  }
  if (!messagePending_ || isServer_ || !clientAutomagic_ || !clientRegistered_) {
    return;
  }
  tickRunning_ = true;
  int retries = 0;
  for (;;) {
    // Read afresh on every attempt: a nested call may have stored a newer
    // message or registered another callback meanwhile.
    const std::uint64_t generation = messageGeneration_;
    automation::Object callback = automation::Object::bind(storedCaller_);
    try {
      callback.invoke(automation::toQString(kReceiveData), {QVariant::fromValue(storedMessage_)});
      if (messageGeneration_ == generation) {
        messagePending_ = false;
      }
      break;
    } catch (const automation::Error &error) {
      if (error.number() != automation::hresult::RPC_E_CALL_REJECTED ||
          retries == automation::kMaxCallRetries) {
        // The message stays pending; the next tick offers it again.
        if (failureLoggedFor_ != generation) {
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
  tickRunning_ = false;
}

} // namespace relay
