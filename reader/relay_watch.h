// SPDX-License-Identifier: MIT
// What the reader learns of its registration besides the messages: the relay
// it registered with has gone, a relay serves again, another registration
// replaced this one (the relay keeps one callback), and the one that replaced
// it has let go. Without this a reader whose relay died, or whose callback
// another program took, would go on showing its last message as if it were
// still being told, and a reader whose slot a peer took and dropped again
// would stay mute for as long as it runs.
#pragma once

#include "platform/automation/peer_watch.h"
#include "platform/automation/server_watch.h"
#include "platform/automation/signal_subscription.h"

#include <QObject>
#include <memory>

namespace reader {

class CallbackLink;

/// Follows one link's registration with the relay.
class RelayWatch : public QObject {
  Q_OBJECT
public:
  /// The link must outlive the watch.
  explicit RelayWatch(CallbackLink &link, QObject *parent = nullptr);
  ~RelayWatch() override;

  /// Starts following the link's current registration (after each one that
  /// succeeded): the relay it names, and the callback that relay holds.
  void Follow();
  /// Whether the relay now holds another callback than this link's.
  bool Replaced() const { return replaced_; }

signals:
  /// The relay that the link registered with has gone, or no longer owns the
  /// relay's well-known name (a relay that was ending when the link reached
  /// it): no writer can reach it any more.
  void RelayGone();
  /// A relay serves again after the one followed had gone.
  void RelayBack();
  /// Another registration replaced this link's callback in the relay.
  void RegistrationReplaced();
  /// The registration that replaced this link's has let the slot go (dropped
  /// it, or its connection left the bus): the link may register again.
  void SlotFree();

private:
  void Gone();
  void CheckOwner();
  void Freed();

  CallbackLink &link_;
  automation::ServerWatch server_;
  automation::PeerWatch holder_;
  std::unique_ptr<automation::SignalSubscription> changes_;
  QString relayName_;
  bool gone_ = false;
  bool replaced_ = false;
  int followed_ = 0;
};

} // namespace reader
