// SPDX-License-Identifier: MIT
// The reader when the relay cannot be reached: it says so while the splash
// window is up, then works without notifications.
#include "desktop/startup.h"
#include "messages/messages.h"
#include "platform/call_gate/call_gate.h"
#include "platform/forms/app_title.h"
#include "platform/forms/message_box.h"
#include "platform/forms/status_bar.h"
#include "platform/forms/test_seam.h"
#include "reader/callback_link.h"
#include "reader/class_callback.h"
#include "reader/frm_memory_mapped_file.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Searches the application's top-level widgets for a visible one named frmSplash. It needs no
// pointer to the splash, so it can be asked from inside the message-box hook and again after Load
// has returned.
bool SplashVisible() {
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "frmSplash" && widget->isVisible()) {
      return true;
    }
  }
  return false;
}

TEST(ReaderWithoutRelay, ReportsTheFailedRegistrationThenWorksWithoutMessages) {
  forms::SetAppTitle(desktop::kReaderAppTitle);
  forms::TestSeam seam;
  reader::CallbackLink link;
  reader::frmMemoryMappedFile window(link);
  // The flags describe the moment the box is answered, so they are taken inside the hook; after
  // Load the splash is gone again. Each starts at the opposite of what is expected below, so a
  // hook that never runs fails the test.
  bool splashUp = false;
  bool windowVisible = true;
  bool callsRefused = false;
  seam.answer = [&](const forms::ShownMessageBox &) {
    splashUp = SplashVisible();
    windowVisible = window.isVisible();
    callsRefused = automation::IncomingCallsRefused();
    return 0;
  };

  window.Load();
  // This has to be an assertion that ends the test, because front() on an empty vector is
  // undefined.
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  const forms::ShownMessageBox &box = seam.messageBoxes.front();
  EXPECT_EQ(box.prompt, "Critical error, could not OPEN the cross-process message server.");
  EXPECT_EQ(box.style, forms::kOkOnly | forms::kCritical);
  EXPECT_EQ(box.icon, forms::kCritical);
  EXPECT_EQ(box.caption, "Tessel -- Client");
  EXPECT_EQ(box.buttons.size(), 1);
  EXPECT_TRUE(box.visible);
  EXPECT_TRUE(box.applicationModal);
  EXPECT_TRUE(splashUp) << "the box comes while the splash window is still up";
  EXPECT_FALSE(windowVisible) << "and before the main window is shown";
  EXPECT_TRUE(callsRefused) << "a modal box refuses incoming calls";
  EXPECT_FALSE(SplashVisible());
  EXPECT_FALSE(link.CallbackActive);

  window.show();
  for (QLabel *label : {window.lblNameMMFile(), window.lblFileSize(), window.lblStartRegion(),
                        window.lblBytesToMap(), window.lblBytesToRead(),
                        window.lblOffsetMappedBytes(), window.lblInfo()}) {
    EXPECT_EQ(label->text(), "") << label->objectName().toStdString();
  }
  EXPECT_EQ(window.txtMMFile()->toPlainText(), "");

  // A message that arrives anyway changes nothing.
  reader::classCallback::ReceiveMessage(
      link, messages::InfoMessage(u"Shared", 131072, 65536, 65536, 12, 8));
  // A registered window would put "Shared" in this label for such a message. The call above goes
  // straight to the receiving function, so it is not the missing relay that keeps the label empty.
  EXPECT_EQ(window.lblNameMMFile()->text(), "");
  // The status bar says why no message comes, and a message changes that not.
  EXPECT_EQ(window.stsbarReadTessel()->PanelByKey("Panel2")->text(),
            "No link to the cross-process message server.");
  EXPECT_EQ(window.stsbarReadTessel()->Panel(1)->text(), "Server Info:");
}

TEST(ReaderWithoutRelay, EveryControlHasItsNameForScreenReaders) {
  reader::CallbackLink link;
  // Load is not called, so the names and descriptions checked here have to be in place once the
  // window is constructed.
  reader::frmMemoryMappedFile window(link);
  EXPECT_EQ(window.windowTitle(), "Read Memory-Mapped File");
  EXPECT_FALSE(window.windowIcon().isNull());
  for (QWidget *child : window.findChildren<QWidget *>()) {
    // findChildren also descends into composite widgets. Inner parts whose names begin with qt_,
    // and the direct children of the text box and the status bar, are left out; the box and the
    // bar themselves are still checked.
    if (child->objectName().startsWith("qt_") || child->parentWidget() == window.txtMMFile() ||
        child->parentWidget() == window.stsbarReadTessel()) {
      continue;
    }
    if (qobject_cast<QLabel *>(child) || qobject_cast<QPlainTextEdit *>(child) ||
        qobject_cast<QAbstractButton *>(child) || qobject_cast<forms::StatusBar *>(child)) {
      // A label's name is the text it shows; one that shows nothing yet is
      // described by what it will show.
      QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(child);
      ASSERT_NE(accessible, nullptr);
      // Fails only when both texts are empty: an info label without text passes through its
      // description "Info".
      EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty() &&
                   accessible->text(QAccessible::Description).isEmpty())
          << child->objectName().toStdString();
    }
  }
  EXPECT_EQ(window.txtMMFile()->accessibleName(), "Data From Other Process (Read-Only)");
  EXPECT_EQ(window.lblInfo()->accessibleDescription(), "Info");
  EXPECT_EQ(window.lblNameMMFile()->accessibleDescription(), "Name MM File");
  EXPECT_EQ(window.cmdClose()->text(), "&Close");
}

} // namespace
