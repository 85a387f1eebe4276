// SPDX-License-Identifier: MIT
// The writer against a relay that stops answering or dies: a handler that
// waits for the relay lets window events run, so the window can be closed, or
// clicked again, while the handler is still inside the engine; the handler
// must finish safely and alone. A relay that died is replaced at the next
// send.
#include "engine/system_calls.h"
#include "messages/messages.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/call_timeout.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/forms/test_seam.h"
#include "tests/support/bus_probes.h"
#include "tests/support/started_writer.h"
#include "writer/main_window.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

using writer_test::RelayWatcher;
using writer_test::StartedWriter;

QString LayerText(std::int32_t number) {
  return QString::fromStdU16String(engine::SystemErrorText(static_cast<kernel32::DWORD>(number)));
}

// Freezes the relay process for its lifetime and shortens the call timeouts,
// so that calls to it fail soon instead of after the default timeout.
class FrozenRelay {
public:
  FrozenRelay() {
    const QString name = QString::fromLatin1(messages::kTesselMessagesClass.busName.data(),
                                             messages::kTesselMessagesClass.busName.size());
    pid_ = static_cast<pid_t>(QDBusConnection::sessionBus().interface()->servicePid(name).value());
    automation::SetCallTimeouts(std::chrono::milliseconds(300), automation::kDefaultCreateTimeout);
    if (pid_ > 0) {
      ::kill(pid_, SIGSTOP);
    }
  }
  ~FrozenRelay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
    }
    automation::SetCallTimeouts(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout);
  }
  bool Frozen() const { return pid_ > 0; }

private:
  pid_t pid_ = 0;
};

TEST(WriterWithAFrozenRelay, ClosingTheWindowWhileOpenWaitsForTheRelay) {
  forms::TestSeam seam;
  StartedWriter writer;
  auto *form = static_cast<writer::frmMemoryMappedFile *>(writer.Window());
  FrozenRelay relay;
  ASSERT_TRUE(relay.Frozen());

  // The close arrives while the OPEN message waits for the frozen relay.
  QTimer::singleShot(0, writer.Window(), [&] { writer.Close(); });
  writer.Button("cmdOpenMMFile")->click();

  EXPECT_FALSE(writer.Window()->isVisible());
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  EXPECT_EQ(seam.messageBoxes[0].style, 48);
  EXPECT_TRUE(seam.messageBoxes[0].prompt.startsWith(
      "Error, could not SEND the OPEN message to the  cross-process message server: "));
  // The unload's release of the engine waited for the handler to return.
  EXPECT_EQ(form->Engine(), nullptr);
}

TEST(WriterWithAFrozenRelay, ClosingTheWindowWhileCloseMMFileWaitsForTheRelay) {
  StartedWriter writer;
  auto *form = static_cast<writer::frmMemoryMappedFile *>(writer.Window());
  writer.Box("txtMMFileName")->setText("Closed_While_Closing");
  QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  FrozenRelay relay;
  ASSERT_TRUE(relay.Frozen());

  // The engine announces CLOSE before it unmaps and closes: the window's
  // close arrives during that wait, and the engine must outlive it.
  QTimer::singleShot(0, writer.Window(), [&] { writer.Close(); });
  writer.Button("cmdCloseMMFile")->click();

  EXPECT_FALSE(writer.Window()->isVisible());
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_EQ(form->Engine(), nullptr);
}

TEST(WriterWithAFrozenRelay, WriteGoesOnWhenTheInformationMessageTimesOut) {
  StartedWriter writer;
  writer.Box("txtMMFileName")->setText("Frozen_Write");
  QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  FrozenRelay relay;
  ASSERT_TRUE(relay.Frozen());
  forms::TestSeam seam;
  QTest::mouseClick(writer.Button("cmdWriteMMFile"), Qt::LeftButton);
  // The relay may still take the message once it runs again.
  EXPECT_EQ(writer.Info(),
            "Successfully wrote to memory-mapped file.\nThe reader may not have been "
            "told of this write: The relay did not take the message: " +
                LayerText(automation::hresult::RPC_E_TIMEOUT));
  EXPECT_TRUE(seam.messageBoxes.empty());
  EXPECT_TRUE(writer.Mapped());
}

// Kills the relay and waits until its name has left the bus.
testing::AssertionResult KillRelay() {
  const pid_t pid = test_support::RelayPid();
  if (pid <= 0) {
    return testing::AssertionFailure() << "no relay runs";
  }
  ::kill(pid, SIGKILL);
  if (!QTest::qWaitFor([] { return !test_support::RelayRunning(); }, 20000)) {
    return testing::AssertionFailure() << "the killed relay kept its name";
  }
  return testing::AssertionSuccess();
}

TEST(WriterWithAKilledRelay, TheNextSendStartsANewRelayAndTheMessageReachesIt) {
  forms::TestSeam seam;
  StartedWriter writer;
  writer.Box("txtMMFileName")->setText("After_A_Kill");
  QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  const pid_t first = test_support::RelayPid();
  ASSERT_TRUE(KillRelay());

  QTest::mouseClick(writer.Button("cmdWriteMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.Info(), "Successfully wrote to memory-mapped file.");
  EXPECT_GT(test_support::RelayPid(), 0);
  EXPECT_NE(test_support::RelayPid(), first);
  EXPECT_EQ(RelayWatcher().Message(),
            messages::InfoMessage(u"After_A_Kill", 131072, 65536, 65536, 192, 0));

  ASSERT_TRUE(KillRelay());
  QTest::mouseClick(writer.Button("cmdCloseMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_EQ(RelayWatcher().Message(), messages::ControlMessage(messages::ControlVerb::Close));
  EXPECT_TRUE(seam.messageBoxes.empty());
}

TEST(WriterWithAKilledRelay, AWriteThatNoNewRelayHearsOfSaysSoOnASecondLine) {
  forms::TestSeam seam;
  StartedWriter writer;
  writer.Box("txtMMFileName")->setText("Nobody_Told");
  QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  // A per-user registration that names no program shadows the relay of the
  // build: no new relay can start.
  const QString bus = test_support::RelayBusName();
  automation::RegisterServer(bus, QDir::tempPath() + QStringLiteral("/gone/tessel_relay"));
  ASSERT_TRUE(KillRelay());

  QTest::mouseClick(writer.Button("cmdWriteMMFile"), Qt::LeftButton);
  automation::UnregisterServer(bus);
  EXPECT_EQ(writer.Info(),
            "Successfully wrote to memory-mapped file.\nThe reader was not told of this write: The "
            "relay has gone, and no new one could be started: " +
                LayerText(automation::hresult::CO_E_SERVER_EXEC_FAILURE));
  EXPECT_TRUE(writer.Mapped());
  QTest::mouseClick(writer.Button("cmdCloseMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_TRUE(seam.messageBoxes.empty());
}

// The delete-on-close files in the user's temporary directory (the tests
// above leave some open on purpose).
QStringList TemporaryFiles() {
  return QDir(qEnvironmentVariable("TMPDIR")).entryList({"MM_*"}, QDir::Files);
}

// A second click that arrives while the first one's handler waits for the
// relay does nothing, as on a disabled button: the first handler alone acts,
// and says what it did.
struct SecondClickCase {
  const char *name;
  const char *button;
  bool openFirst;
  const char *info;
  bool mappedAfter;
};

class SecondClickWhileWaiting : public testing::TestWithParam<SecondClickCase> {};

TEST_P(SecondClickWhileWaiting, DoesNothing) {
  const SecondClickCase &row = GetParam();
  forms::TestSeam seam;
  const QStringList before = TemporaryFiles();
  StartedWriter writer;
  writer.Box("txtMMFileName")->setText(QStringLiteral("Second_Click_%1").arg(row.name));
  if (row.openFirst) {
    QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
    ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  }
  {
    FrozenRelay relay;
    ASSERT_TRUE(relay.Frozen());
    QPushButton *button = writer.Button(row.button);
    QTimer::singleShot(0, writer.Window(), [&] { QTest::mouseClick(button, Qt::LeftButton); });
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_EQ(writer.Info(), row.info);
  EXPECT_EQ(writer.Mapped(), row.mappedAfter);
  // One handler ran: one open at most, so one close leaves nothing behind.
  if (writer.Mapped()) {
    QTest::mouseClick(writer.Button("cmdCloseMMFile"), Qt::LeftButton);
  }
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_EQ(TemporaryFiles(), before);
}

const SecondClickCase kSecondClickCases[] = {
    {"Open", "cmdOpenMMFile", false, "Successfully opened memory-mapped file.", true},
    {"Close", "cmdCloseMMFile", true, "Successfully closed memory-mapped file.", false},
};

INSTANTIATE_TEST_SUITE_P(Buttons, SecondClickWhileWaiting, testing::ValuesIn(kSecondClickCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WriterWithAFrozenRelay, AnOptionClickedWhileOpenWaitsStaysUnselected) {
  forms::TestSeam seam;
  const QStringList before = TemporaryFiles();
  StartedWriter writer;
  writer.Box("txtMMFileName")->setText("Option_While_Waiting");
  {
    FrozenRelay relay;
    ASSERT_TRUE(relay.Frozen());
    QTimer::singleShot(0, writer.Window(),
                       [&] { QTest::mouseClick(writer.Option(0), Qt::LeftButton); });
    QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  }
  EXPECT_TRUE(writer.Mapped());
  EXPECT_TRUE(writer.Option(1)->isChecked());
  EXPECT_FALSE(writer.Option(0)->isChecked());
  EXPECT_FALSE(writer.Box("txtPermanentFileName")->isEnabled());
  QTest::mouseClick(writer.Button("cmdCloseMMFile"), Qt::LeftButton);
  EXPECT_EQ(TemporaryFiles(), before);
}

} // namespace
