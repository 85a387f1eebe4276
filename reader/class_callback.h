// SPDX-License-Identifier: MIT
// The reader's callback object: what the relay calls, from its own process,
// with every notification message.
//
// The object is exported on the reader's own bus connection and handed to the
// relay by reference. It accepts calls only from the relay that the reader
// registered with (anyone else is refused with access denied and changes
// nothing), and none while the reader is modal (the relay retries later).
#pragma once

#include "platform/automation/exported_object.h"
#include "platform/automation/text.h"

#include <string>

namespace reader {

class CallbackLink;

/// The callback that the relay's timer calls with each message.
class classCallback : public automation::ExportedObject {
  Q_OBJECT
public:
  /// A callback that hands messages to the link's receiver while the link
  /// counts itself registered. The link must outlive the object.
  explicit classCallback(CallbackLink &link, QObject *parent = nullptr);

  /// Handles one message (see the bus slot): drops it unless registered, hands
  /// it to the receiver and retries a refused hand-over after pauses.
  static void ReceiveMessage(CallbackLink &link, const std::u16string &xstrData);

public slots:
  /// Called by the relay, late-bound by name, with one counted text.
  void ReceiveData(const automation::WireText &xstrData);

private:
  CallbackLink &link_;
};

} // namespace reader
