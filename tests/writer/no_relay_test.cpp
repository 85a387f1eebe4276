// SPDX-License-Identifier: MIT
// The writer with a relay that cannot be reached (its class is not
// registered): the message boxes of the load step come up before the main
// window does, the OPEN message box follows a good open, and the program goes
// on without the relay.
#include "desktop/splash_window.h"
#include "engine/system_calls.h"
#include "messages/messages.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/forms/test_seam.h"
#include "tests/support/bus_probes.h"
#include "tests/support/started_writer.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using writer_test::StartedWriter;

struct Moment {
  bool splashVisible = false;
  bool mainWindowVisible = false;
};

// Finds the two windows by object name among the top-level widgets. That list holds hidden windows
// too, hence the visibility test. It needs no StartedWriter, so it can run from a message box
// while the writer is still being constructed.
Moment Look() {
  Moment moment;
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (window->objectName() == "frmSplash" && window->isVisible()) {
      moment.splashVisible = true;
    }
    if (window->objectName() == "frmMemoryMappedFile" && window->isVisible()) {
      moment.mainWindowVisible = true;
    }
  }
  return moment;
}

TEST(WriterWithoutRelay, LoadShowsBothCriticalBoxesBeforeTheWindow) {
  // The seam and the vector come before the writer because the load, and with it both message
  // boxes, runs inside the writer's constructor.
  forms::TestSeam seam;
  std::vector<Moment> moments;
  // Runs once for each message box, at the moment it would show, so moments[i] belongs to
  // messageBoxes[i].
  seam.answer = [&](const forms::ShownMessageBox &) {
    moments.push_back(Look());
    return 0;
  };
  StartedWriter writer;

  // The expected text comes from the same lookup of system error texts, not from a literal, so the
  // test does not depend on its wording. The cast turns the signed result code into the unsigned
  // number the lookup takes.
  const QString description = QString::fromStdU16String(engine::SystemErrorText(
      static_cast<kernel32::DWORD>(automation::hresult::REGDB_E_CLASSNOTREG)));
  EXPECT_FALSE(description.isEmpty());
  // The entries are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(seam.messageBoxes.size(), 2u);
  EXPECT_EQ(seam.messageBoxes[0].prompt, "Critical error, could not OPEN the  cross-process "
                                         "message server.  " +
                                             description);
  EXPECT_EQ(seam.messageBoxes[1].prompt, "Error, could not SEND message to the  cross-process "
                                         "message server.  " +
                                             description);
  for (const forms::ShownMessageBox &box : seam.messageBoxes) {
    EXPECT_EQ(box.style, 16);
    EXPECT_EQ(box.icon, 16);
    EXPECT_EQ(box.caption, "Tessel -- Server");
    EXPECT_EQ(box.buttons.size(), 1);
  }
  ASSERT_EQ(moments.size(), 2u);
  // The splash is still up at the first box and gone by the second, so it is unloaded between the
  // two, before the main window shows.
  EXPECT_TRUE(moments[0].splashVisible);
  EXPECT_FALSE(moments[0].mainWindowVisible);
  EXPECT_FALSE(moments[1].splashVisible);
  EXPECT_FALSE(moments[1].mainWindowVisible);

  // The load went on to its end.
  EXPECT_TRUE(writer.Window()->isVisible());
  EXPECT_EQ(writer.TextToWrite()->toPlainText().size(), 192);
  EXPECT_FALSE(Look().splashVisible);
}

TEST(WriterWithoutRelay, AGoodOpenWarnsThatOpenCouldNotBeSentAndGoesOn) {
  forms::TestSeam seam;
  StartedWriter writer;
  // Drops the two boxes of the load, so the counts below cover only what the buttons and the
  // unload bring up.
  seam.messageBoxes.clear();

  QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  const forms::ShownMessageBox &box = seam.messageBoxes[0];
  EXPECT_EQ(box.style, 48);
  EXPECT_EQ(box.icon, 48);
  EXPECT_EQ(box.caption, "Tessel -- Server");
  const QString start = "Error, could not SEND the OPEN message to the  cross-process message "
                        "server: ";
  // Only the start of the prompt is fixed. The reason after it must be there, but its wording is
  // left open.
  EXPECT_TRUE(box.prompt.startsWith(start)) << box.prompt.toStdString();
  EXPECT_GT(box.prompt.size(), start.size());
  // The file is mapped and reported as opened although the message failed: the relay is not a
  // condition for a good open.
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  EXPECT_TRUE(writer.Mapped());

  // Writing and closing report through the info label only.
  QTest::mouseClick(writer.Button("cmdWriteMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.Info(),
            "Successfully wrote to memory-mapped file.\nThe reader was not told of "
            "this write: There is no link to the relay: its object was not created.");
  QTest::mouseClick(writer.Button("cmdCloseMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_EQ(seam.messageBoxes.size(), 1u);

  // Unloading without a link sends END into nothing and closes quietly.
  writer.Close();
  EXPECT_EQ(seam.messageBoxes.size(), 1u);
}

// A relay registered after the writer started is found at the next Open,
// without starting the writer again.
TEST(WriterWithoutRelay, OpenLinksToARelayRegisteredMeanwhile) {
  forms::TestSeam seam;
  StartedWriter writer;
  // Two boxes prove that the writer really started without a relay. This is the last check that
  // can end the test early; those after the registration are expectations, so the unregistering at
  // the end is reached even when one fails.
  ASSERT_EQ(seam.messageBoxes.size(), 2u);
  const QString bus = test_support::RelayBusName();
  automation::RegisterServer(bus, QStringLiteral(RELAY_PATH));

  QTest::mouseClick(writer.Button("cmdOpenMMFile"), Qt::LeftButton);
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  // No third box: the link was made during the click and OPEN went through. On failure the last
  // prompt is printed.
  EXPECT_EQ(seam.messageBoxes.size(), 2u) << seam.messageBoxes.back().prompt.toStdString();
  {
    writer_test::RelayWatcher relay;
    // The watcher is created after the click, so it must still be able to get a message sent
    // before it existed.
    EXPECT_EQ(relay.Message(), messages::ControlMessage(messages::ControlVerb::Open));
    QTest::mouseClick(writer.Button("cmdWriteMMFile"), Qt::LeftButton);
    // No second line about the reader this time, unlike the write without a link.
    EXPECT_EQ(writer.Info(), "Successfully wrote to memory-mapped file.");
    QTest::mouseClick(writer.Button("cmdCloseMMFile"), Qt::LeftButton);
    EXPECT_EQ(relay.Message(), messages::ControlMessage(messages::ControlVerb::Close));
  }
  writer.Close();
  // Takes the registration back so that later tests in the same session do not find this relay.
  automation::UnregisterServer(bus);
  EXPECT_EQ(seam.messageBoxes.size(), 2u);
}

} // namespace
