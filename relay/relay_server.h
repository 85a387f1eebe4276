// SPDX-License-Identifier: MIT
// The relay's process-wide state and its delivery.
//
// One message slot, its pending flag, the one registered callback and the two
// flags are shared by every TesselMessages object of the process. Each tick of
// the hidden form's timer hands the pending message to the callback's
// ReceiveData; a refused call is retried within the tick after random pauses.
//
// A delivery waits for the callback's answer however long the reader takes
// (serving the writers meanwhile), so a message is counted delivered exactly
// when the reader took it; the wait ends early only when the bus says the
// reader has gone, or when another callback replaces it. The timer is armed
// only while a tick has something to deliver.
#pragma once

#include "platform/automation/object_ref.h"
#include "platform/automation/peer_watch.h"
#include "relay/hidden_server_form.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace relay {

/// The relay's state (one per process) and the timer tick that delivers.
class RelayServer : public QObject {
  Q_OBJECT
public:
  /// Start-up: the flags at their start values and the hidden form with its
  /// timer running.
  RelayServer();
  ~RelayServer() override;

  /// Registers caller as the one callback. callerConnection is the unique name
  /// of the connection that asks: only its own objects are accepted, and only
  /// ones it really exports (asked while the call waits).
  bool AddObjectReference(const automation::ObjectRef &caller, const QString &callerConnection);
  /// Unregisters the callback if caller is it (the empty reference matches
  /// none); only the connection that owns caller may drop it.
  bool DropObjectReference(const automation::ObjectRef &caller, const QString &callerConnection);

  /// MMFileInfo read: the stored message, delivered or not.
  const std::u16string &MMFileInfo() const { return storedMessage_; }
  /// MMFileInfo write: stores the message and marks it pending.
  void setMMFileInfo(const std::u16string &message);

  bool IsServer() const { return isServer_; }
  void setIsServer(bool value);
  bool ClientAutomagic() const { return clientAutomagic_; }
  void setClientAutomagic(bool value);

  /// Whether frmHiddenServer exists now.
  bool hasHiddenForm() const { return form_ != nullptr; }
  /// The hidden form, or null (for tests: its timer and wake-up count).
  const HiddenServerForm *hiddenForm() const { return form_.get(); }
  /// True while a tick is delivering (waiting for its call or between retries).
  bool isDelivering() const { return tickRunning_; }
  /// True when the relay has nothing left to do: no client holds an object and
  /// the hidden form is gone, or every client connection has left the bus
  /// (and the registered callback's with them).
  bool isIdle() const;
  /// The number of TesselMessages objects that clients hold.
  void setClientObjectCount(int count);
  /// The number of client connections still on the bus.
  void setClientConnectionCount(int count);

signals:
  /// The registered callback is now caller (the empty reference: none). Every
  /// client hears of it, so a reader whose registration was replaced knows.
  void callbackChanged(const automation::ObjectRef &caller);
  /// No client holds an object and the hidden form is gone: the process ends.
  void finished();

private:
  void tick();
  void ensureHiddenForm();
  void checkFinished();
  // Arms the form's timer while a tick would deliver, disarms it otherwise.
  void schedule();
  bool hasWorkForATick() const;
  void callbackGone(const QString &connection);

  std::u16string storedMessage_;
  bool messagePending_ = false;
  // Counts stores into the slot, so that a message stored by a nested call
  // while a delivery is running is not taken for the one delivered.
  std::uint64_t messageGeneration_ = 0;
  // The generation whose failed delivery was logged: a callback that keeps
  // failing is logged once per message, not on every tick.
  std::uint64_t failureLoggedFor_ = UINT64_MAX;
  automation::ObjectRef storedCaller_;
  bool clientRegistered_ = false;
  // The bus said that the registered callback's connection has ended: a tick
  // could only fail, so none is taken until another callback registers.
  bool storedCallerGone_ = false;
  automation::PeerWatch callerWatch_;
  bool isServer_ = false;
  bool clientAutomagic_ = true;
  std::unique_ptr<HiddenServerForm> form_;
  int clientObjects_ = 0;
  int clientConnections_ = 0;
  bool tickRunning_ = false;
  // The callback whose answer the running tick waits for (empty when none).
  automation::ObjectRef waitingOn_;

};

} // namespace relay
