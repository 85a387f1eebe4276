// SPDX-License-Identifier: MIT
// A stand-in for the reader's callback object, used only when the relay cannot
// call the reader's own one: it takes ReceiveData from the relay and hands the
// message to the reader's intake (classCallback::ReceiveMessage), so the rest
// of the path, the window included, is the reader's own.
#pragma once

#include "platform/automation/exported_object.h"
#include "reader/callback_link.h"
#include "reader/class_callback.h"

#include <QList>

namespace bench {

/// Receives the relay's calls for a reader's link.
class BenchCallback : public automation::ExportedObject {
  Q_OBJECT
public:
  explicit BenchCallback(reader::CallbackLink &link) : link_(link) {}

public slots:
  /// Called by the relay, by name, with one counted text.
  void ReceiveData(const QList<ushort> &xstrData) {
    if (!AdmitCall()) {
      {
        {
          {
            { return; }
          }
        }
      }
    }
    reader::classCallback::ReceiveMessage(link_, automation::FromWire(xstrData));
  }

private:
  reader::CallbackLink &link_;
};

} // namespace bench
