// SPDX-License-Identifier: MIT
#include "reader/relay_watch.h"

#include "messages/tessel_messages_class.h"
#include "platform/automation/text.h"
#include "reader/callback_link.h"

namespace reader {

RelayWatch::RelayWatch(CallbackLink &link, QObject *parent)
    : QObject(parent), link_(link), server_(messages::kTesselMessagesClass) {
  connect(&server_, &automation::ServerWatch::ServerGone, this, [this](const QString &name) {
    if (name != relayName_ || gone_)
      return;
    gone_ = true;
    changes_.reset();
    emit RelayGone();
  });
  connect(&server_, &automation::ServerWatch::ServerStarted, this, [this](const QString &) {
    if (gone_)
      emit RelayBack();
  });
}

RelayWatch::~RelayWatch() = default;

void RelayWatch::Follow() {
  const automation::ObjectRef relayObject = link_.RelayObject.Ref();
  relayName_ = relayObject.service;
  gone_ = false;
  replaced_ = false;
  // The relay sends the change from every object; this reader hears its own
  // object's, from the relay it registered with and from no one else.
  changes_ = std::make_unique<automation::SignalSubscription>(
      relayObject, automation::ToQString(messages::kTesselMessagesClass.interfaceName),
      automation::ToQString(messages::members::kCallbackChanged),
      [this](const QVariantList &arguments) {
        if (arguments.isEmpty() || !arguments.front().canConvert<automation::ObjectRef>())
          return;
        const auto now = arguments.front().value<automation::ObjectRef>();
        // Dropping our own registration empties the slot; only another
        // callback in it means that ours was replaced.
        if (now.IsEmpty() || now == link_.callbackReference || replaced_)
          return;
        replaced_ = true;
        emit RegistrationReplaced();
      });
}

} // namespace reader
