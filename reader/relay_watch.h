// SPDX-License-Identifier: MIT
// What the reader learns of its registration besides the messages: the relay
// it registered with has gone, a relay serves again, or another registration
// replaced this one (the relay keeps one callback). Without this a reader
// whose relay died, or whose callback another program took, would go on
// showing its last message as if it were still being told.
#pragma once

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
  /// The relay that the link registered with has gone.
  void RelayGone();
  /// A relay serves again after the one followed had gone.
  void RelayBack();
  /// Another registration replaced this link's callback in the relay.
  void RegistrationReplaced();

private:
  CallbackLink &link_;
  automation::ServerWatch server_;
  std::unique_ptr<automation::SignalSubscription> changes_;
  QString relayName_;
  bool gone_ = false;
  bool replaced_ = false;
};

} // namespace reader
