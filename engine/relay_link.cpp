// SPDX-License-Identifier: MIT
// The link to the relay: the three relay-link members of
// CreateMemoryMappedFile. No failure leaves them as an exception; each comes
// back as a number or a text.
//
// A relay that has gone (killed, crashed, or ended while idle) is replaced at
// the next send: the dead object is dropped, a new one is made by activation,
// which starts a new relay, and the message is sent once more. A reader that
// watches the relay's name registers with the new one by itself.
#include "engine/create_memory_mapped_file.h"
#include "engine/relay_object.h"
#include "engine/system_calls.h"
#include "engine/writer_logging.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/logging.h"
#include "platform/automation/text.h"

#include <QVariant>
#include <QtGlobal>

namespace engine {

namespace {

namespace hr = automation::hresult;

std::u16string ToText(const std::string &utf8) {
  return QString::fromStdString(utf8).toStdU16String();
}

SendOutcome &Outcome() {
  static SendOutcome outcome;
  return outcome;
}

// The bus says that the relay's connection or its object is gone, or the call
// could not reach it. A relay that is there but slow (a timeout) is not gone:
// a new object would come from the same relay, or wait as long.
bool RelayGone(std::int32_t number) {
  return number == hr::RPC_S_SERVER_UNAVAILABLE || number == hr::RPC_E_DISCONNECTED;
}

// One property write; false with the failure's text and number.
bool Send(const std::u16string &message, std::u16string &failure, std::int32_t &number) {
  try {
    RelayObject().SetProperty(automation::ToQString(messages::members::kMMFileInfo),
                              QVariant::fromValue(message));
    return true;
  } catch (const automation::Error &error) {
    // The window shows the layer's own text for the number, as for every
    // other failure; the bus's wording, which names its internals, goes to
    // the writer's log (standard error).
    automation::WarnCaughtFailure(lcWriter(), "the relay did not take the message");
    number = error.Number();
    std::u16string text = SystemErrorText(static_cast<kernel32::DWORD>(error.Number()));
    if (text.empty()) {
      text = ToText(error.Text());
    }
    failure = u"The relay did not take the message: " + text;
  } catch (const std::exception &error) {
    automation::WarnCaughtFailure(lcWriter(), "the relay did not take the message");
    number = hr::E_FAIL;
    failure = u"The relay did not take the message: " + ToText(error.what());
  } catch (...) {
    automation::WarnCaughtFailure(lcWriter(), "the relay did not take the message");
    number = hr::E_FAIL;
    failure = u"The relay did not take the message.";
  }
  return false;
}

} // namespace

automation::Object &RelayObject() {
  static automation::Object *const kObject = new automation::Object;
  return *kObject;
}

const SendOutcome &LastSendOutcome() {
  return Outcome();
}

bool CreateMemoryMappedFile::OpenSendData(std::int32_t &xlngErr) {
  try {
    // The earlier object is released only once the new one exists.
    RelayObject() = automation::Object::Create(messages::kTesselMessagesClass);
    xlngErr = 0;
  } catch (const automation::Error &error) {
    xlngErr = error.Number();
  } catch (...) {
    automation::WarnCaughtFailure(lcWriter(), "creating the relay object failed");
    xlngErr = automation::hresult::E_FAIL;
  }
  return xlngErr == 0;
}

bool CreateMemoryMappedFile::CloseSendData(std::int32_t &xlngErr) {
  RelayObject().Release();
  xlngErr = 0;
  return true;
}

bool CreateMemoryMappedFile::SendDataMsgServer(const std::u16string &xstrPassed,
                                               std::u16string &xstrErr) {
  SendOutcome outcome;
  outcome.sendNumber = Outcome().sendNumber + 1;
  const auto finish = [&](bool delivered) {
    outcome.delivered = delivered;
    if (!delivered) {
      xstrErr = outcome.failure;
    }
    Outcome() = outcome;
    return delivered;
  };

  if (RelayObject().IsEmpty()) {
    outcome.failure = u"There is no link to the relay: its object was not created.";
    return finish(false);
  }
  if (Send(xstrPassed, outcome.failure, outcome.number)) {
    return finish(true);
  }
  if (!RelayGone(outcome.number)) {
    return finish(false);
  }

  qCWarning(lcWriter, "the relay has gone; making a new relay object and sending once more");
  RelayObject().Release();
  outcome.linkedAgain = true;
  if (!OpenSendData(outcome.linkError)) {
    outcome.number = outcome.linkError;
    outcome.failure = u"The relay has gone, and no new one could be started: " +
                      SystemErrorText(static_cast<kernel32::DWORD>(outcome.linkError));
    return finish(false);
  }
  outcome.failure.clear();
  outcome.number = 0;
  return finish(Send(xstrPassed, outcome.failure, outcome.number));
}

} // namespace engine
