// SPDX-License-Identifier: MIT
// The message box, the beep and the pointer as the test seam sees them: a real
// QMessageBox on screen, answered through its own buttons.
#include "platform/call_gate/call_gate.h"
#include "platform/forms/app_title.h"
#include "platform/forms/feedback.h"
#include "platform/forms/message_box.h"
#include "platform/forms/test_seam.h"

#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>

namespace {

// Shows real message boxes, beeps and changes the pointer while a TestSeam object listens, then
// compares what the seam recorded with what was asked for. A seam is made before the calls it is
// to record, and it lists boxes and pointer changes in the order they happened. The application
// title is shared state that outlives a box, so the tests set it before each box whose caption
// they check. In StyleCase, an icon of 0 means that the style names no icon.
struct StyleCase {
  int style;
  int icon;
  int buttonCount;
  int defaultResult;
};

TEST(MessageBox, ShowsPromptIconButtonsAndAppTitle) {
  forms::SetAppTitle("Tessel -- Server");
  const StyleCase cases[] = {
      {forms::kCritical, forms::kCritical, 1, forms::kOk},
      {forms::kExclamation, forms::kExclamation, 1, forms::kOk},
      {forms::kInformation | forms::kOkCancel, forms::kInformation, 2, forms::kOk},
      {forms::kQuestion | forms::kYesNo, forms::kQuestion, 2, forms::kYes},
      {forms::kYesNoCancel, 0, 3, forms::kYes},
      {forms::kRetryCancel, 0, 2, forms::kRetry},
      {forms::kAbortRetryIgnore | forms::kCritical, forms::kCritical, 3, forms::kAbort},
      {forms::kOkOnly, 0, 1, forms::kOk},
  };
  for (const StyleCase &c : cases) {
    SCOPED_TRACE(c.style);
    // A new seam for each case keeps the list at one entry, so index 0 is the box just shown. With
    // no answer set, the box returns its default button: kYesNoCancel gives three buttons and
    // kYes.
    forms::TestSeam seam;
    const int result = forms::MessageBox("Something  happened.", c.style);
    ASSERT_EQ(seam.messageBoxes.size(), 1u);
    const forms::ShownMessageBox &shown = seam.messageBoxes[0];
    EXPECT_EQ(shown.prompt, "Something  happened.");
    EXPECT_EQ(shown.style, c.style);
    EXPECT_EQ(shown.caption, "Tessel -- Server");
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.buttons.size(), c.buttonCount);
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.applicationModal);
    // Recorded while the box is up; the next test checks that the refusal ends with the box.
    EXPECT_TRUE(shown.incomingCallsRefused);
    EXPECT_EQ(result, c.defaultResult);
  }
}

TEST(MessageBox, ReturnsTheButtonTheSeamPresses) {
  forms::TestSeam seam;
  seam.answer = [](const forms::ShownMessageBox &) { return int(forms::kNo); };
  EXPECT_EQ(forms::MessageBox("Go on?", forms::kYesNo | forms::kQuestion), forms::kNo);

  // A button the box does not have falls back to its default button.
  seam.answer = [](const forms::ShownMessageBox &) { return int(forms::kRetry); };
  // Here kRetry is asked of a box with only an OK button, so kOk comes back.
  EXPECT_EQ(forms::MessageBox("Done.", forms::kOkOnly), forms::kOk);
  EXPECT_EQ(seam.messageBoxes.size(), 2u);
  // The gate opens again once the box is gone.
  EXPECT_FALSE(automation::incomingCallsRefused());
}

TEST(MessageBox, CaptionFollowsTheTitleOfTheMoment) {
  forms::TestSeam seam;
  forms::SetAppTitle("Tessel -- Client");
  forms::MessageBox("one", forms::kCritical);
  forms::SetAppTitle("Tessel -- Server");
  forms::MessageBox("two", forms::kCritical);
  // Stops the test before the indexing below if a box is missing.
  ASSERT_EQ(seam.messageBoxes.size(), 2u);
  EXPECT_EQ(seam.messageBoxes[0].caption, "Tessel -- Client");
  EXPECT_EQ(seam.messageBoxes[1].caption, "Tessel -- Server");
}

TEST(Feedback, BeepsAreCounted) {
  forms::TestSeam seam;
  forms::Beep();
  forms::Beep();
  EXPECT_EQ(seam.beeps, 2);
}

TEST(Feedback, HourglassIsAnApplicationWideOverrideCursor) {
  forms::TestSeam seam;
  // Override cursors belong to the whole application, so one left behind by an earlier test would
  // spoil the null check after the restore.
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  forms::SetScreenMousePointer(forms::MousePointer::Hourglass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(forms::ScreenMousePointer(), forms::MousePointer::Hourglass);

  // Setting the same pointer twice needs one restore only.
  forms::SetScreenMousePointer(forms::MousePointer::Hourglass);
  // Qt stacks override cursors: had the second Hourglass been pushed as well, this one restore
  // would leave a cursor in place.
  forms::SetScreenMousePointer(forms::MousePointer::Default);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(forms::ScreenMousePointer(), forms::MousePointer::Default);

  // Three calls but two entries, because setting the pointer it already has is not recorded.
  const std::vector<forms::MousePointer> expected{forms::MousePointer::Hourglass,
                                                  forms::MousePointer::Default};
  EXPECT_EQ(seam.pointers, expected);
}

} // namespace
