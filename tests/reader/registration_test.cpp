// SPDX-License-Identifier: MIT
// SetCallbackStatus against the real relay: registering, unregistering, and
// unregistering when the relay process is gone.
#include "messages/tessel_messages_class.h"
#include "platform/automation/object.h"
#include "reader/callback_link.h"
#include "reader/class_callback.h"
#include "reader/create_memory_mapped_file.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kRelayName = QString::fromLatin1(messages::kTesselMessagesClass.busName.data(),
                                               messages::kTesselMessagesClass.busName.size());

// Holds an object of the relay's class for the whole suite, as the writer
// does, so the relay does not end between two tests.
class SetCallbackStatus : public testing::Test {
protected:
  static void SetUpTestSuite() {
    keeper = new automation::Object(automation::Object::Create(messages::kTesselMessagesClass));
  }
  static void TearDownTestSuite() {
    delete keeper;
    keeper = nullptr;
  }
  static automation::Object *keeper;
};
automation::Object *SetCallbackStatus::keeper = nullptr;

TEST_F(SetCallbackStatus, RegistersAndUnregistersItsCallback) {
  reader::CallbackLink link;
  reader::CreateMemoryMappedFile mm(link);
  bool on = true;
  ASSERT_TRUE(mm.SetCallbackStatus(on));
  EXPECT_TRUE(link.CallbackActive);
  ASSERT_NE(link.CallbackObject(), nullptr);
  EXPECT_FALSE(link.RelayObject.IsEmpty());
  EXPECT_EQ(link.callbackReference, link.CallbackObject()->Ref());
  EXPECT_EQ(link.CallbackObject()->AcceptedCaller(), link.RelayObject.Ref().service)
      << "only the relay that holds the registration may call";

  bool off = false;
  EXPECT_TRUE(mm.SetCallbackStatus(off));
  EXPECT_FALSE(link.CallbackActive);
  EXPECT_EQ(link.CallbackObject(), nullptr);
  EXPECT_TRUE(link.RelayObject.IsEmpty());

  // With nothing registered at all, unregistering still counts as done.
  EXPECT_TRUE(mm.SetCallbackStatus(off));
}

TEST_F(SetCallbackStatus, UnregisteringAfterTheRelayEndedReleasesBoth) {
  reader::CallbackLink link;
  reader::CreateMemoryMappedFile mm(link);
  bool on = true;
  ASSERT_TRUE(mm.SetCallbackStatus(on));

  QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
  const uint pid = bus->servicePid(kRelayName);
  ASSERT_GT(pid, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !bus->isServiceRegistered(kRelayName).value(); }, 20000));

  bool off = false;
  EXPECT_TRUE(mm.SetCallbackStatus(off));
  EXPECT_FALSE(link.CallbackActive);
  EXPECT_EQ(link.CallbackObject(), nullptr);
  EXPECT_TRUE(link.RelayObject.IsEmpty());

  // The next registration starts a new relay.
  ASSERT_TRUE(mm.SetCallbackStatus(on));
  EXPECT_TRUE(mm.SetCallbackStatus(off));
}

} // namespace
