// SPDX-License-Identifier: MIT
// The writer against a relay that stops answering: a handler that waits for
// the relay lets window events run, so the window can be closed while the
// handler is still inside the engine. The handler must finish safely and the
// window must still unload.
#include "messages/tessel_messages_class.h"
#include "platform/automation/call_timeout.h"
#include "platform/forms/test_seam.h"
#include "tests/support/started_writer.h"
#include "writer/main_window.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

using writer_test::StartedWriter;

// Freezes the relay process for its lifetime and shortens the call timeouts,
// so that calls to it fail soon instead of after the default timeout.
class FrozenRelay {
public:
  FrozenRelay() {
    const QString name = QString::fromLatin1(messages::kTesselMessagesClass.busName.data(),
                                             messages::kTesselMessagesClass.busName.size());
    pid_ = static_cast<pid_t>(QDBusConnection::sessionBus().interface()->servicePid(name).value());
    automation::SetCallTimeouts(std::chrono::milliseconds(300), automation::kDefaultCreateTimeout);
    if (pid_ > 0)
      ::kill(pid_, SIGSTOP);
  }
  ~FrozenRelay() {
    if (pid_ > 0)
      ::kill(pid_, SIGCONT);
    automation::SetCallTimeouts(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout);
  }
  bool frozen() const { return pid_ > 0; }

private:
  pid_t pid_ = 0;
};

TEST(WriterWithAFrozenRelay, ClosingTheWindowWhileOpenWaitsForTheRelay) {
  forms::TestSeam seam;
  StartedWriter writer;
  auto *form = static_cast<writer::frmMemoryMappedFile *>(writer.window());
  FrozenRelay relay;
  ASSERT_TRUE(relay.frozen());

  // The close arrives while the OPEN message waits for the frozen relay.
  QTimer::singleShot(0, writer.window(), [&] { writer.close(); });
  writer.button("cmdOpenMMFile")->click();

  EXPECT_FALSE(writer.window()->isVisible());
  EXPECT_EQ(writer.info(), "Successfully opened memory-mapped file.");
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  EXPECT_EQ(seam.messageBoxes[0].style, 48);
  EXPECT_TRUE(seam.messageBoxes[0].prompt.startsWith(
      "Error, could not SEND the OPEN message to the  cross-process message server: "));
  // The unload's release of the engine waited for the handler to return.
  EXPECT_EQ(form->Engine(), nullptr);
}

TEST(WriterWithAFrozenRelay, ClosingTheWindowWhileCloseMMFileWaitsForTheRelay) {
  StartedWriter writer;
  auto *form = static_cast<writer::frmMemoryMappedFile *>(writer.window());
  writer.box("txtMMFileName")->setText("Closed_While_Closing");
  QTest::mouseClick(writer.button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_TRUE(writer.mapped()) << writer.info().toStdString();
  FrozenRelay relay;
  ASSERT_TRUE(relay.frozen());

  // The engine announces CLOSE before it unmaps and closes: the window's
  // close arrives during that wait, and the engine must outlive it.
  QTimer::singleShot(0, writer.window(), [&] { writer.close(); });
  writer.button("cmdCloseMMFile")->click();

  EXPECT_FALSE(writer.window()->isVisible());
  EXPECT_EQ(writer.info(), "Successfully closed memory-mapped file.");
  EXPECT_EQ(form->Engine(), nullptr);
}

TEST(WriterWithAFrozenRelay, WriteGoesOnWhenTheInformationMessageTimesOut) {
  StartedWriter writer;
  writer.box("txtMMFileName")->setText("Frozen_Write");
  QTest::mouseClick(writer.button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_TRUE(writer.mapped()) << writer.info().toStdString();
  FrozenRelay relay;
  ASSERT_TRUE(relay.frozen());
  forms::TestSeam seam;
  QTest::mouseClick(writer.button("cmdWriteMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.info(), "Successfully wrote to memory-mapped file.");
  EXPECT_TRUE(seam.messageBoxes.empty());
  EXPECT_TRUE(writer.mapped());
}

} // namespace
