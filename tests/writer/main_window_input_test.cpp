// SPDX-License-Identifier: MIT
// What the user types: the digit filter with its beep, the normalisation when a
// number box loses focus, and the option group.
#include "platform/forms/test_seam.h"
#include "tests/support/started_writer.h"
#include "writer/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using writer_test::StartedWriter;

// Both key-filter loops below run over these names. The length test keeps its own list, because
// there each box has a different limit, so a new number box has to be added to both.
const char *const kNumberBoxes[] = {"txtFileSize", "txtStartPosition", "txtBytesToMap",
                                    "txtOffsetMappedBytes"};

// Sends the event straight to the box, so its handler has run by the time this returns and no real
// focus change or active window is needed. The reason matters: the box treats focus that leaves
// with the window differently from focus that moves to another control.
void LoseFocus(QLineEdit *box, Qt::FocusReason reason = Qt::TabFocusReason) {
  QFocusEvent event(QEvent::FocusOut, reason);
  QApplication::sendEvent(box, &event);
}

TEST(WriterInput, NumberBoxesTakeDigitsAndControlKeysAndBeepAtTheRest) {
  StartedWriter writer;
  for (const char *name : kNumberBoxes) {
    SCOPED_TRACE(name);
    forms::TestSeam seam;
    QLineEdit *box = writer.Box(name);
    box->clear();
    QTest::keyClicks(box, "1a-2 .x");
    EXPECT_EQ(box->text(), "12");
    EXPECT_EQ(seam.beeps, 5);
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "1");
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(seam.beeps, 5);
  }
}

TEST(WriterInput, DeleteWithTheCharacterThatX11GivesItPasses) {
  StartedWriter writer;
  for (const char *name : kNumberBoxes) {
    SCOPED_TRACE(name);
    forms::TestSeam seam;
    QLineEdit *box = writer.Box(name);
    box->setText("12");
    box->setCursorPosition(0);
    // X11 delivers Delete with the character DEL (127), not with none.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
    QApplication::sendEvent(box, &release);
    EXPECT_EQ(box->text(), "2");
    EXPECT_EQ(seam.beeps, 0);
  }
}

TEST(WriterInput, LengthLimitsHoldWhileTyping) {
  StartedWriter writer;
  const std::pair<const char *, const char *> expected[] = {{"txtFileSize", "123456"},
                                                            {"txtStartPosition", "12"},
                                                            {"txtBytesToMap", "123456"},
                                                            {"txtOffsetMappedBytes", "12345678"}};
  for (const auto &[name, text] : expected) {
    QLineEdit *box = writer.Box(name);
    box->clear();
    QTest::keyClicks(box, "1234567890");
    EXPECT_EQ(box->text(), text) << name;
  }
}

TEST(WriterInput, OtherBoxesTakeAnyText) {
  StartedWriter writer;
  forms::TestSeam seam;
  QLineEdit *name = writer.Box("txtMMFileName");
  name->clear();
  QTest::keyClicks(name, "My map-1 x");
  EXPECT_EQ(name->text(), "My map-1 x");
  EXPECT_EQ(seam.beeps, 0);
}

TEST(WriterInput, PastedTextIsNotFiltered) {
  StartedWriter writer;
  forms::TestSeam seam;
  QApplication::clipboard()->setText("-4x");
  QLineEdit *box = writer.Box("txtOffsetMappedBytes");
  box->clear();
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  if (QApplication::clipboard()->text() == "-4x") { // the platform has a clipboard
    EXPECT_EQ(box->text(), "-4x");
  }
  EXPECT_EQ(seam.beeps, 0);
}

struct NormaliseCase {
  const char *box;
  const char *text;
  const char *expected;
};

TEST(WriterInput, LosingFocusNormalisesTheNumber) {
  StartedWriter writer;
  const NormaliseCase cases[] = {
      {"txtBytesToMap", "", "8"},
      {"txtStartPosition", "", "0"},
      {"txtOffsetMappedBytes", "", "0"},
      {"txtFileSize", "", "128"},
      {"txtFileSize", "007", "7"},
      {"txtBytesToMap", "000064", "64"},
      {"txtOffsetMappedBytes", " 12 ", "12"},
      {"txtFileSize", "00000", "0"},
      {"txtBytesToMap", "-5", "-5"},
      {"txtStartPosition", "x", "0"},
      {"txtBytesToMap", "1.5", "8"},
      {"txtOffsetMappedBytes", "-", "0"},
      {"txtFileSize", "12ab", "128"},
  };
  for (const NormaliseCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.box << " '" << c.text << "'");
    QLineEdit *box = writer.Box(c.box);
    box->setText(c.text);
    LoseFocus(box);
    EXPECT_EQ(box->text(), c.expected);
  }
}

TEST(WriterInput, FocusThatLeavesWithTheWindowDoesNotNormalise) {
  StartedWriter writer;
  QLineEdit *box = writer.Box("txtFileSize");
  box->setText("007");
  LoseFocus(box, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(box->text(), "007");
  LoseFocus(box, Qt::MouseFocusReason);
  EXPECT_EQ(box->text(), "7");
}

TEST(WriterInput, TabbingOutOfABoxNormalisesIt) {
  StartedWriter writer;
  writer.Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(writer.Window()));
  QLineEdit *box = writer.Box("txtBytesToMap");
  box->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
  box->clear();
  QTest::keyClick(box, Qt::Key_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->hasFocus(); }));
  EXPECT_EQ(box->text(), "8");
  EXPECT_TRUE(writer.Box("txtOffsetMappedBytes")->hasFocus());
}

TEST(WriterInput, OnlyTheRegularOptionEnablesThePermanentFileName) {
  StartedWriter writer;
  QLineEdit *file = writer.Box("txtPermanentFileName");
  QLabel *label = writer.Label("Label1(6)");
  const struct {
    int index;
    bool enabled;
  } clicks[] = {{0, true}, {2, false}, {0, true}, {1, false}, {1, false}};
  for (const auto &click : clicks) {
    SCOPED_TRACE(click.index);
    QTest::mouseClick(writer.Option(click.index), Qt::LeftButton);
    EXPECT_EQ(file->isEnabled(), click.enabled);
    EXPECT_EQ(label->isEnabled(), click.enabled);
    int checked = 0;
    for (int i = 0; i < 3; ++i) {
      checked += writer.Option(i)->isChecked() ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(writer.Option(click.index)->isChecked());
  }
}

// Return and Enter press the focused button as Space does.
TEST(WriterKeyboard, ReturnAndEnterPressTheFocusedButton) {
  StartedWriter writer;
  writer.Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(writer.Window()));
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto &[key, modifiers] : keys) {
    SCOPED_TRACE(key);
    QPushButton *open = writer.Button("cmdOpenMMFile");
    open->setFocus();
    QTest::keyClick(open, key, modifiers);
    ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
    QPushButton *close = writer.Button("cmdCloseMMFile");
    close->setFocus();
    QTest::keyClick(close, key, modifiers);
    EXPECT_FALSE(writer.Mapped());
    EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  }
}

// Tab and Shift+Tab enter the option group at the selected option.
TEST(WriterKeyboard, TabIntoTheOptionGroupFocusesTheSelectedOption) {
  StartedWriter writer;
  writer.Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(writer.Window()));
  // First as the window loads, with " Delete-On-Close" selected, then after
  // clicks on the others.
  for (int selected : {1, 0, 2}) {
    SCOPED_TRACE(selected);
    if (selected != 1) {
      QTest::mouseClick(writer.Option(selected), Qt::LeftButton);
    }
    ASSERT_TRUE(writer.Option(selected)->isChecked());
    QLineEdit *before = writer.Box("txtOffsetMappedBytes");
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), writer.Option(selected));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), writer.TextToWrite());
    QTest::keyClick(writer.TextToWrite(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), writer.Option(selected));
  }
  // The arrow keys move within the group and select as they go.
  QTest::keyClick(writer.Option(2), Qt::Key_Up);
  EXPECT_TRUE(writer.Option(1)->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), writer.Option(1));
}

} // namespace
