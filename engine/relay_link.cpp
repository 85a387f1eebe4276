// SPDX-License-Identifier: MIT
// The link to the relay: the three relay-link members of
// CreateMemoryMappedFile. No failure leaves them as an exception; each comes
// back as a number or a text.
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

std::u16string ToText(const std::string &utf8) {
  return QString::fromStdString(utf8).toStdU16String();
}

} // namespace

automation::Object &RelayObject() {
  static automation::Object *const kObject = new automation::Object;
  return *kObject;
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
  automation::Object &relayObject = RelayObject();
  if (relayObject.IsEmpty()) {
    xstrErr = u"There is no link to the relay: its object was not created.";
    return false;
  }
  try {
    relayObject.SetProperty(automation::ToQString(messages::members::kMMFileInfo),
                            QVariant::fromValue(xstrPassed));
    return true;
  } catch (const automation::Error &error) {
    // The window shows the layer's own text for the number, as for every
    // other failure; the bus's wording, which names its internals, goes to
    // the writer's log (standard error).
    automation::WarnCaughtFailure(lcWriter(), "the relay did not take the message");
    std::u16string text = SystemErrorText(static_cast<kernel32::DWORD>(error.Number()));
    if (text.empty())
      text = ToText(error.Text());
    xstrErr = u"The relay did not take the message: " + text;
  } catch (const std::exception &error) {
    xstrErr = u"The relay did not take the message: " + ToText(error.what());
  } catch (...) {
    automation::WarnCaughtFailure(lcWriter(), "the relay did not take the message");
    xstrErr = u"The relay did not take the message.";
  }
  return false;
}

} // namespace engine
