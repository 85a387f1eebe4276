// SPDX-License-Identifier: MIT
#include "reader/class_callback.h"

#include "platform/automation/error.h"
#include "platform/automation/logging.h"
#include "platform/automation/retry_pause.h"
#include "platform/forms/events.h"
#include "reader/callback_link.h"
#include "reader/logging.h"

namespace reader {

classCallback::classCallback(CallbackLink &link, QObject *parent)
    : automation::ExportedObject(parent), link_(link) {}

void classCallback::ReceiveData(const automation::WireText &xstrData) {
  if (!AdmitCall()) {
    return;
  }
  // Only the link from here on: the message may unregister the reader, which
  // releases this object while the call is still running.
  ReceiveMessage(link_, automation::FromWire(xstrData));
}

void classCallback::ReceiveMessage(CallbackLink &link, const std::u16string &xstrData) {
  if (!link.CallbackActive) {
    return;
  }
  // The receiver is taken once: a retry goes to the same window even if the
  // reader unregisters during a pause.
  const std::function<void(const std::u16string &)> receiver = link.receiver;
  if (!receiver) {
    return;
  }
  for (int retries = 0;; ++retries) {
    try {
      receiver(xstrData);
      return;
    } catch (const automation::Error &error) {
      if (error.Number() != automation::hresult::RPC_E_CALL_REJECTED ||
          retries == automation::kMaxCallRetries) {
        automation::WarnCaughtFailure(lcReader(), "a message from the relay was dropped");
        return;
      }
    } catch (...) {
      // Any other failure drops this message; the reader stays ready for the
      // next one.
      automation::WarnCaughtFailure(lcReader(), "a message from the relay was dropped");
      return;
    }
    const int pause = automation::NextRetryYieldCount();
    for (int i = 0; i < pause; ++i) {
      forms::YieldOnce();
    }
  }
}

} // namespace reader
