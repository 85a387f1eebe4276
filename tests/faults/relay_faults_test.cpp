// SPDX-License-Identifier: MIT
// The relay killed, frozen, and left with a dead reader, while real writer
// and reader processes (and the writer's real window) go on.
#include "engine/create_memory_mapped_file.h"
#include "fault_support.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/call_timeout.h"
#include "platform/automation/object.h"
#include "platform/automation/text.h"
#include "platform/forms/test_seam.h"
#include "tests/support/proc_probes.h"
#include "tests/support/receiver.h"
#include "tests/support/started_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using faults::kDeadlineMs;
using faults::Peer;
using faults::WaitForRelayGone;
using test_support::OpenDescriptors;
using test_support::ResidentKilobytes;

using RelayFault = faults::NoRelayAtStart;

TEST_F(RelayFault, KilledRelayTheWritersNextSendStartsAFreshRelayThatDelivers) {
  forms::TestSeam seam;
  writer_test::StartedWriter writer;
  Peer reader("reader");
  ASSERT_EQ(reader.Command("register"), "register 1");
  const pid_t first = faults::RelayPid();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(reader.WaitForReceived(messages::ControlMessage(messages::ControlVerb::Start)));

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(WaitForRelayGone());
  const std::size_t boxesBefore = seam.messageBoxes.size();

  // Open maps, and its OPEN message starts a fresh relay, which keeps it for
  // the next reader.
  writer.Button("cmdOpenMMFile")->click();
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  EXPECT_TRUE(writer.Mapped());
  EXPECT_EQ(seam.messageBoxes.size(), boxesBefore);
  const pid_t second = faults::RelayPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  Peer newReader("reader");
  ASSERT_EQ(newReader.Command("register"), "register 1");
  EXPECT_TRUE(newReader.WaitForReceived(messages::ControlMessage(messages::ControlVerb::Open)));

  // Write and Close reach it as before the kill.
  writer.Button("cmdWriteMMFile")->click();
  EXPECT_EQ(writer.Info(), "Successfully wrote to memory-mapped file.");
  writer.Button("cmdCloseMMFile")->click();
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_FALSE(writer.Mapped());
  EXPECT_TRUE(newReader.WaitForReceived(messages::ControlMessage(messages::ControlVerb::Close)));
  EXPECT_EQ(newReader.Command("unregister"), "unregister 1");
}

TEST_F(RelayFault, FrozenRelayASendFailsWithinTheCallTimeoutAndWorksAgainOnceTheRelayRuns) {
  engine::CreateMemoryMappedFile mm;
  std::int32_t error = 0;
  ASSERT_TRUE(mm.OpenSendData(error)) << error;
  const pid_t relayPid = faults::RelayPid();
  ASSERT_GT(relayPid, 0);

  ASSERT_EQ(::kill(relayPid, SIGSTOP), 0);
  QElapsedTimer clock;
  clock.start();
  std::u16string description;
  const bool sent = mm.SendDataMsgServer(messages::ControlMessage(u"FROZEN"), description);
  const qint64 waited = clock.elapsed();
  ::kill(relayPid, SIGCONT);

  EXPECT_FALSE(sent);
  EXPECT_FALSE(description.empty());
  // The bus's own default would keep the window waiting 25 s; the layer's
  // timeout ends the wait well before that.
  EXPECT_GE(waited, automation::kDefaultCallTimeout.count() - 500);
  EXPECT_LT(waited, 20000);

  // Thawed, the same relay takes the next message.
  description.clear();
  EXPECT_TRUE(mm.SendDataMsgServer(messages::ControlMessage(u"THAWED"), description))
      << QString::fromStdU16String(description).toStdString();
  EXPECT_EQ(faults::RelayPid(), relayPid);
  mm.CloseSendData(error);
}

TEST_F(RelayFault, FrozenRelayTheWritersOpenReportsTheFailedSendInsteadOfHanging) {
  forms::TestSeam seam;
  writer_test::StartedWriter writer;
  const pid_t relayPid = faults::RelayPid();
  ASSERT_GT(relayPid, 0);
  const std::size_t boxesBefore = seam.messageBoxes.size();

  ASSERT_EQ(::kill(relayPid, SIGSTOP), 0);
  QElapsedTimer clock;
  clock.start();
  writer.Button("cmdOpenMMFile")->click();
  const qint64 waited = clock.elapsed();
  ::kill(relayPid, SIGCONT);

  EXPECT_LT(waited, 20000) << "the window waited as long as the bus would";
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  EXPECT_TRUE(writer.Mapped());
  ASSERT_EQ(seam.messageBoxes.size(), boxesBefore + 1);
  EXPECT_EQ(seam.messageBoxes.back().style, 48);
  EXPECT_TRUE(seam.messageBoxes.back().prompt.startsWith("Error, could not SEND the OPEN message"));

  // Thawed, the relay takes the next message again.
  writer.Button("cmdCloseMMFile")->click();
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  writer_test::RelayWatcher watcher;
  EXPECT_EQ(watcher.Message(), messages::ControlMessage(messages::ControlVerb::Close));
}

// A reader's creation that reaches the relay just as it ends: its last client
// has gone and the relay, descheduled, reads the news and the creation
// together. Either that relay stays the one its name reaches, or it refuses the
// creation as ending and the reader's creation asks a fresh relay; in both the
// next writer reaches the relay the reader registered with.
TEST_F(RelayFault, ACreationThatReachesAnEndingRelayLeavesTheReaderWhereTheNextWriterReachesIt) {
  pid_t ending = 0;
  {
    Peer last("writer");
    ASSERT_EQ(last.Command("connect"), "ok");
    ending = faults::RelayPid();
    ASSERT_GT(ending, 0);
    ASSERT_EQ(::kill(ending, SIGSTOP), 0);
    const pid_t lastPid = last.Pid();
    ASSERT_TRUE(last.Kill());
    // The bus knows the client is gone; the stopped relay has yet to read it.
    ASSERT_TRUE(faults::WaitForConnectionsGone({lastPid}));
  }
  // Once the creation is on its way (the bus answers a later call of this
  // connection only after routing it, to the stopped relay that owns the
  // name), the relay runs again.
  QTimer::singleShot(0, [ending] {
    EXPECT_TRUE(faults::RelayRunning());
    ::kill(ending, SIGCONT);
  });
  automation::Object relayObject = automation::Object::Create(messages::kTesselMessagesClass);
  ::kill(ending, SIGCONT);
  testing_support::Receiver receiver;
  const automation::ObjectRef callback = receiver.ExportAt(QStringLiteral("/test/Callback"));
  EXPECT_TRUE(relayObject
                  .Invoke(automation::ToQString(messages::members::kAddObjectReference),
                          {QVariant::fromValue(callback)})
                  .toBool());

  Peer next("writer");
  ASSERT_EQ(next.Command("connect"), "ok");
  EXPECT_EQ(QDBusConnection::sessionBus()
                .interface()
                ->serviceOwner(faults::RelayBusName())
                .value()
                .toStdString(),
            relayObject.Ref().service.toStdString())
      << "the reader's relay is not the one its name reaches";
  const std::u16string message = messages::ControlMessage(u"AFTER-END");
  ASSERT_EQ(next.Send(message), "ok");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return std::find(receiver.received.begin(), receiver.received.end(), message) !=
               receiver.received.end();
      },
      kDeadlineMs))
      << "the reader is deaf";
  relayObject.Invoke(automation::ToQString(messages::members::kDropObjectReference),
                     {QVariant::fromValue(callback)});
}

TEST_F(RelayFault, ReaderKilledTheRelayKeepsTheMessagePendingWithoutGrowingAndANewReaderGetsIt) {
  Peer writer("writer");
  ASSERT_EQ(writer.Command("connect"), "ok");
  const pid_t relayPid = faults::RelayPid();
  {
    Peer reader("reader");
    ASSERT_EQ(reader.Command("register"), "register 1");
    const std::u16string first = messages::ControlMessage(u"FIRST");
    ASSERT_EQ(writer.Send(first), "ok");
    ASSERT_TRUE(reader.WaitForReceived(first));
    ASSERT_TRUE(reader.Kill());
  }
  const std::u16string pending = messages::ControlMessage(u"PENDING");
  ASSERT_EQ(writer.Send(pending), "ok");

  // Let many ticks fail against the dead callback; the relay must stay as it was.
  const long residentBefore = ResidentKilobytes(relayPid);
  const long descriptorsBefore = OpenDescriptors(relayPid);
  EXPECT_FALSE(QTest::qWaitFor([&] { return !faults::RelayRunning(); }, 6000))
      << "the relay ended while a message was pending";
  EXPECT_EQ(faults::RelayPid(), relayPid);
  EXPECT_LE(OpenDescriptors(relayPid), descriptorsBefore + 2);
  EXPECT_LE(ResidentKilobytes(relayPid), residentBefore + 4096);

  Peer newReader("reader");
  ASSERT_EQ(newReader.Command("register"), "register 1");
  EXPECT_TRUE(newReader.WaitForReceived(pending));
  EXPECT_EQ(newReader.Command("unregister"), "unregister 1");
}

TEST_F(RelayFault, FrozenReaderDoesNotStopTheWriterAndGetsTheLastMessageWhenThawed) {
  Peer writer("writer");
  Peer reader("reader");
  const std::u16string before = messages::ControlMessage(u"BEFORE-FREEZE");
  ASSERT_NO_FATAL_FAILURE(faults::FreezeReaderAfter(writer, reader, before));
  // The relay's delivery waits for the frozen reader; the writer's stores are
  // served meanwhile, each well inside the writer's own call timeout.
  for (const char16_t *tag : {u"F1", u"F2", u"F3", u"F4"}) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(writer.Send(messages::ControlMessage(tag)), "ok")
        << QString::fromUtf16(tag).toStdString();
    EXPECT_LT(clock.elapsed(), automation::kDefaultCallTimeout.count());
  }
  const std::u16string last = messages::ControlMessage(u"AFTER-THAW");
  ASSERT_EQ(writer.Send(last), "ok");
  ASSERT_EQ(::kill(reader.Pid(), SIGCONT), 0);
  EXPECT_TRUE(reader.WaitForReceived(last));
  EXPECT_EQ(reader.Command("unregister"), "unregister 1");
}

} // namespace
