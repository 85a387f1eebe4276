// SPDX-License-Identifier: MIT
#include "reader/relay_watch.h"

#include "messages/tessel_messages_class.h"
#include "platform/automation/text.h"
#include "reader/callback_link.h"
#include "reader/logging.h"

#include <QTimer>

namespace reader {

RelayWatch::RelayWatch(CallbackLink &link, QObject *parent)
    : QObject(parent), link_(link), server_(messages::kTesselMessagesClass) {
  connect(&server_, &automation::ServerWatch::ServerGone, this, [this](const QString &name) {
    if (name == relayName_) {
      Gone();
    }
  });
  connect(&server_, &automation::ServerWatch::ServerStarted, this, [this](const QString &name) {
    // Another owner of the name than the relay followed: that one has given
    // the name up (it was ending) and every writer now reaches the new one.
    if (!gone_ && name != relayName_) {
      qCWarning(lcReader, "the relay %s no longer owns its name; %s does",
                qUtf8Printable(relayName_), qUtf8Printable(name));
      Gone();
    }
    if (gone_) {
      emit RelayBack();
    }
  });
  connect(&holder_, &automation::PeerWatch::Gone, this, [this] { Freed(); });
}

RelayWatch::~RelayWatch() = default;

void RelayWatch::Gone() {
  if (gone_) {
    return;
  }
  gone_ = true;
  changes_.reset();
  emit RelayGone();
}

void RelayWatch::Freed() {
  if (!replaced_) {
    return;
  }
  replaced_ = false;
  holder_.Watch({});
  emit SlotFree();
}

void RelayWatch::Follow() {
  const automation::ObjectRef relayObject = link_.RelayObject.Ref();
  relayName_ = relayObject.service;
  gone_ = false;
  replaced_ = false;
  holder_.Watch({});
  const QString own = link_.callbackReference.service;
  // The relay sends the change from every object; this reader hears its own
  // object's, from the relay it registered with and from no one else.
  changes_ = std::make_unique<automation::SignalSubscription>(
      relayObject, automation::ToQString(messages::kTesselMessagesClass.interfaceName),
      automation::ToQString(messages::members::kCallbackChanged),
      [this, own](const QVariantList &arguments) {
        if (arguments.isEmpty() || !arguments.front().canConvert<automation::ObjectRef>()) {
          return;
        }
        const auto now = arguments.front().value<automation::ObjectRef>();
        if (now == link_.callbackReference) {
          return;
        }
        // An empty slot after another registration had taken it: that one let
        // go. (This reader's own drop comes only at unload, unfollowed.)
        if (now.IsEmpty()) {
          Freed();
          return;
        }
        // Its holder's connection leaving frees the slot too; a callback of
        // this very process (an object of the reader's class served to a peer)
        // drops its registration when it goes, which the empty slot reports.
        holder_.Watch(now.service == own ? QString() : now.service);
        if (replaced_) {
          return;
        }
        replaced_ = true;
        emit RegistrationReplaced();
      });
  // The relay reached may have given up its name just before (it was ending):
  // asked once the registration's own calls are done.
  const int followed = ++followed_;
  QTimer::singleShot(0, this, [this, followed] {
    if (followed == followed_) {
      CheckOwner();
    }
  });
}

void RelayWatch::CheckOwner() {
  if (gone_ || relayName_.isEmpty()) {
    return;
  }
  const QString owner = server_.CurrentServer();
  if (owner == relayName_) {
    return;
  }
  qCWarning(lcReader, "registered with the relay %s, but %s owns its name",
            qUtf8Printable(relayName_), owner.isEmpty() ? "no one" : qUtf8Printable(owner));
  Gone();
  if (!owner.isEmpty()) {
    emit RelayBack();
  }
}

} // namespace reader
