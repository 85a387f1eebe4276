// SPDX-License-Identifier: MIT
// Delivery through the real relay to readers that take their time, freeze or
// die, and the relay's own end once its clients are gone: real peer
// processes, frozen with SIGSTOP or killed with SIGKILL.
#include "fault_support.h"
#include "messages/messages.h"
#include "platform/automation/call_timeout.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using faults::kDeadlineMs;
using faults::Peer;
using faults::ToHex;
using faults::WaitForRelayGone;

// Longer than every timeout of the automation layer (5 s for a call, 10 s for
// creating an object): a reader that takes this long must still be waited for.
const int kLongerThanEveryTimeout = static_cast<int>(
    std::max(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout).count() + 1000);

using Delivery = faults::NoRelayAtStart;

TEST_F(Delivery, SlowReaderGetsEachMessageOnceHoweverLongItTakes) {
  Peer writer("writer");
  ASSERT_EQ(writer.Command("connect"), "ok");
  Peer reader("reader");
  ASSERT_EQ(reader.Command("register"), "register 1");
  ASSERT_EQ(reader.Command(QStringLiteral("slow %1").arg(kLongerThanEveryTimeout)), "ok");

  const std::u16string slow = messages::ControlMessage(u"SLOW");
  ASSERT_EQ(writer.Send(slow), "ok");
  ASSERT_TRUE(reader.WaitForHandled(slow, kDeadlineMs + kLongerThanEveryTimeout));
  EXPECT_EQ(reader.Received(), QStringList{ToHex(slow)})
      << "the message went out again while the reader was still handling it";

  // The CLOSE that follows comes next, not behind copies of the slow message.
  ASSERT_EQ(reader.Command("slow 0"), "ok");
  const std::u16string close = messages::ControlMessage(messages::ControlVerb::Close);
  ASSERT_EQ(writer.Send(close), "ok");
  ASSERT_TRUE(reader.WaitForReceived(close));
  EXPECT_EQ(reader.Received(), (QStringList{ToHex(slow), ToHex(close)}));
  EXPECT_EQ(reader.Command("unregister"), "unregister 1");
}

TEST_F(Delivery, FrozenReaderThawedGetsTheNewestMessageOnceAndTheWriterIsServedMeanwhile) {
  Peer writer("writer");
  Peer reader("reader");
  const std::u16string before = messages::ControlMessage(u"BEFORE-FREEZE");
  ASSERT_NO_FATAL_FAILURE(faults::FreezeReaderAfter(writer, reader, before));
  // The writer stores as fast as the relay takes it for longer than every
  // timeout, while the relay's delivery waits for the frozen reader: every
  // store must be answered within the writer's own call timeout.
  const QStringList flooded =
      writer.Command(QStringLiteral("flood F %1").arg(kLongerThanEveryTimeout)).split(' ');
  ASSERT_EQ(flooded.value(0), "flooded");
  const int sent = flooded.value(1).toInt();
  EXPECT_GE(sent, 2);
  EXPECT_EQ(flooded.value(2), "0") << "stores failed while the reader was frozen";
  ASSERT_EQ(::kill(reader.Pid(), SIGCONT), 0);

  const std::u16string newest = QStringLiteral("F %1").arg(sent - 1).toStdU16String();
  ASSERT_TRUE(reader.WaitForReceived(newest));
  const std::u16string marker = messages::ControlMessage(u"MARKER");
  ASSERT_EQ(writer.Send(marker), "ok");
  ASSERT_TRUE(reader.WaitForReceived(marker));
  // The call that was on its way when the reader froze, then the newest, once.
  const QStringList received = reader.Received();
  ASSERT_EQ(received.size(), 4) << received.join(' ').toStdString();
  EXPECT_EQ(received[0], ToHex(before));
  EXPECT_TRUE(received[1].startsWith(ToHex(u"F "))) << received[1].toStdString();
  EXPECT_NE(received[1], ToHex(newest));
  EXPECT_EQ(received[2], ToHex(newest));
  EXPECT_EQ(received[3], ToHex(marker));
  EXPECT_EQ(reader.Command("unregister"), "unregister 1");
}

TEST_F(Delivery, ReaderKilledWhileHandlingLeavesTheMessageForTheNextReader) {
  Peer writer("writer");
  ASSERT_EQ(writer.Command("connect"), "ok");
  const std::u16string message = messages::ControlMessage(u"NEVER-ANSWERED");
  {
    Peer reader("reader");
    ASSERT_EQ(reader.Command("register"), "register 1");
    ASSERT_EQ(reader.Command("slow 600000"), "ok");
    ASSERT_EQ(writer.Send(message), "ok");
    ASSERT_TRUE(reader.WaitForReceived(message));
    ASSERT_TRUE(reader.Kill());
  }
  // The writer is served as before, and the message the dead reader never
  // answered is still pending for the next one.
  ASSERT_EQ(writer.Send(message), "ok");
  Peer next("reader");
  ASSERT_EQ(next.Command("register"), "register 1");
  ASSERT_TRUE(next.WaitForReceived(message));
  const std::u16string close = messages::ControlMessage(messages::ControlVerb::Close);
  ASSERT_EQ(writer.Send(close), "ok");
  ASSERT_TRUE(next.WaitForReceived(close));
  EXPECT_EQ(next.Received(), (QStringList{ToHex(message), ToHex(close)}));
  EXPECT_EQ(next.Command("unregister"), "unregister 1");
}

// The relay ends by itself once every client connection is gone, however the
// clients went and whether or not a reader was still registered.
TEST_F(Delivery, RelayEndsOnceEveryClientHasLeftTheBus) {
  struct Case {
    const char *what;
    int writers;
    bool reader;
    bool readerInTheMiddleOfADelivery;
    bool killed;
  };
  for (const Case c : {
           Case{"two writers, killed", 2, false, false, true},
           Case{"a writer that quits", 1, false, false, false},
           Case{"a writer and a registered reader, killed", 1, true, false, true},
           Case{"a reader killed while the relay waits for it, and the writer", 1, true, true,
                true},
       }) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < c.writers; ++i) {
      peers.push_back(std::make_unique<Peer>("writer"));
      ASSERT_EQ(peers.back()->Command("connect"), "ok");
    }
    Peer *writer = peers.front().get();
    const pid_t relayPid = faults::RelayPid();
    ASSERT_GT(relayPid, 0);
    const std::u16string message = messages::ControlMessage(u"LAST");
    if (c.reader) {
      peers.push_back(std::make_unique<Peer>("reader"));
      ASSERT_EQ(peers.back()->Command("register"), "register 1");
      if (c.readerInTheMiddleOfADelivery) {
        ASSERT_EQ(peers.back()->Command("slow 600000"), "ok");
      }
      ASSERT_EQ(writer->Send(message), "ok");
      ASSERT_TRUE(peers.back()->WaitForReceived(message));
    } else {
      ASSERT_EQ(writer->Send(message), "ok");
    }
    std::vector<pid_t> clients;
    for (auto &peer : peers) {
      clients.push_back(peer->Pid());
      if (c.killed) {
        ASSERT_TRUE(peer->Kill());
      } else {
        ASSERT_EQ(peer->Command("quit"), "ok");
      }
    }
    EXPECT_TRUE(faults::RelayEndsAfter(clients, relayPid));
    // A relay left over would be the next case's.
    if (const pid_t left = faults::RelayPid(); left > 0) {
      ::kill(left, SIGKILL);
    }
    ASSERT_TRUE(WaitForRelayGone());
  }
}

} // namespace
