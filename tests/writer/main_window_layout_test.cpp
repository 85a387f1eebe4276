// SPDX-License-Identifier: MIT
// The writer's window as it opens: every control where the table places it,
// with its caption, initial text, limits, alignment, colours, enabled state
// and tab order; the window fixed in size and large enough for all of them.
#include "platform/forms/app_title.h"
#include "platform/forms/twips.h"
#include "tests/support/started_writer.h"
#include "writer/main_window.h"

#include <QDir>
#include <QGroupBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using writer_test::StartedWriter;

// Fixed rows must match the table's rectangle exactly. For Auto rows, which must be labels, only
// the top-left corner is exact. Their width and height need only hold the text in the font in use,
// so the table's sizes for them are not compared.
enum class Sizing { Fixed, Auto };

struct ControlRow {
  const char *name;
  const char *text; // caption or initial text; null: checked separately
  // In twips. For a control inside a frame, left and top count from the frame's corner, as
  // geometry() does for a child widget.
  int left, top, width, height;
  Sizing sizing;
  bool enabled;
  // Zero also skips the alignment check, so centred counts only in rows with a limit here.
  int maxLength; // text boxes; 0 otherwise
  bool centred;  // text boxes
};

// Places of the option buttons are relative to their frame.
const ControlRow kControls[] = {
    {"Label1(2)", "File Size (K):", 480, 150, 870, 195, Sizing::Auto, true, 0, false},
    {"txtFileSize", "128", 1500, 120, 885, 285, Sizing::Fixed, true, 6, true},
    {"Label1(1)", "Name MM File:", 300, 540, 1065, 195, Sizing::Auto, true, 0, false},
    {"txtMMFileName", "Generic_MemMapped_File", 1500, 510, 3015, 285, Sizing::Fixed, true, 40,
     false},
    {"Label1(6)", "Name Permanent File:", 120, 840, 1245, 405, Sizing::Fixed, false, 0, false},
    {"txtPermanentFileName", nullptr, 1500, 900, 3015, 285, Sizing::Fixed, false, 40, false},
    {"Label1(3)", "Start Region (0 or 64k increments):", 60, 1290, 1305, 465, Sizing::Fixed, true,
     0, false},
    {"txtStartPosition", "1", 1500, 1320, 375, 285, Sizing::Fixed, true, 2, true},
    {"Label1(4)", "Bytes to map (K):", 2310, 1380, 1200, 195, Sizing::Auto, true, 0, false},
    {"txtBytesToMap", "64", 3660, 1320, 885, 285, Sizing::Fixed, true, 6, true},
    {"Label1(5)", "Offset into mapped bytes (on 4-byte boundery):", 210, 1830, 3300, 195,
     Sizing::Auto, true, 0, false},
    {"txtOffsetMappedBytes", "0", 3660, 1770, 885, 285, Sizing::Fixed, true, 8, true},
    {"Frame1", "File Attribute", 4620, 150, 1785, 1365, Sizing::Fixed, true, 0, false},
    {"optFileAttr(0)", " Regular", 150, 300, 1185, 255, Sizing::Fixed, true, 0, false},
    {"optFileAttr(1)", " Delete-On-Close", 150, 630, 1575, 255, Sizing::Fixed, true, 0, false},
    {"optFileAttr(2)", " Page File", 150, 960, 1155, 285, Sizing::Fixed, true, 0, false},
    {"Label1(0)", "Text to Write:", 150, 2340, 585, 405, Sizing::Fixed, true, 0, false},
    {"txtToWriteMMFile", nullptr, 810, 2340, 5265, 945, Sizing::Fixed, true, 0, false},
    {"cmdOpenMMFile", "Open MM File", 510, 3450, 1245, 375, Sizing::Fixed, true, 0, false},
    {"cmdWriteMMFile", "Write MM File", 2010, 3450, 1245, 375, Sizing::Fixed, false, 0, false},
    {"cmdReadMMFile", "Read MM File", 3360, 3450, 1245, 375, Sizing::Fixed, false, 0, false},
    {"cmdCloseMMFile", "Close MM File", 4860, 3450, 1245, 375, Sizing::Fixed, false, 0, false},
    {"Label2", "Info:", 90, 4020, 315, 195, Sizing::Auto, true, 0, false},
    {"lblInfo", "", 480, 3990, 5625, 975, Sizing::Fixed, true, 0, false},
};

// Tries one widget class after another and gives an empty string when none fits. The multi-line
// txtToWriteMMFile is none of these four, so its row carries a null text and its content is
// compared elsewhere.
QString TextOf(QWidget *control) {
  if (auto *label = qobject_cast<QLabel *>(control)) {
    return label->text();
  }
  if (auto *box = qobject_cast<QLineEdit *>(control)) {
    return box->text();
  }
  if (auto *button = qobject_cast<QAbstractButton *>(control)) {
    return button->text();
  }
  if (auto *frame = qobject_cast<QGroupBox *>(control)) {
    return frame->title();
  }
  return {};
}

TEST(WriterLayout, EveryControlStandsWhereTheTablePlacesIt) {
  StartedWriter writer;
  for (const ControlRow &row : kControls) {
    SCOPED_TRACE(row.name);
    QWidget *control = writer.Find<QWidget>(row.name);
    // The two null rows are the permanent file name, which depends on the temporary directory, and
    // the text to write. InitialTextsOptionsAndColours compares both.
    if (row.text) {
      EXPECT_EQ(TextOf(control), QString::fromLatin1(row.text));
    }
    // At 15 twips to the pixel, for example, txtFileSize at 1500, 120 with size 885 by 285 lands
    // at 100, 8 with size 59 by 19.
    const QRect place = forms::TwipsRect(row.left, row.top, row.width, row.height);
    if (row.sizing == Sizing::Fixed) {
      EXPECT_EQ(control->geometry(), place);
    } else {
      // A label that sizes itself keeps its place and shows all of its text.
      auto *label = qobject_cast<QLabel *>(control);
      // The lines below dereference the label, so an Auto row that names another kind of control
      // has to end the test here.
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(control->pos(), place.topLeft());
      EXPECT_GE(control->width(), label->fontMetrics().horizontalAdvance(label->text()));
      EXPECT_GE(control->height(), label->fontMetrics().height());
    }
    EXPECT_EQ(control->isEnabled(), row.enabled);
    if (row.maxLength) {
      auto *box = qobject_cast<QLineEdit *>(control);
      ASSERT_NE(box, nullptr);
      // A line edit cuts its text to its maximum length, so the limit has to grow when the initial
      // text is longer than the table's number. A temporary directory of 50 characters plus the 9
      // of "/Temp.Fil" makes 59, and the box must then allow 59 instead of 40.
      EXPECT_EQ(box->maxLength(), std::max<int>(row.maxLength, box->text().size()));
      // Qt::AlignCenter means centred both ways. A box with only the horizontal flag set would not
      // compare equal.
      EXPECT_EQ(box->alignment() == Qt::AlignCenter, row.centred);
    }
    // Labels speak through their own text; any other control in the table needs an accessible
    // name.
    EXPECT_FALSE(control->accessibleName().isEmpty() && !qobject_cast<QLabel *>(control));
  }
}

TEST(WriterLayout, InitialTextsOptionsAndColours) {
  StartedWriter writer;
  EXPECT_EQ(writer.Window()->windowTitle(), "Create Memory Mapped Files");
  EXPECT_EQ(forms::AppTitle(), "Tessel -- Server");
  EXPECT_FALSE(writer.Window()->windowIcon().isNull());
  // value(0) yields an invalid size when the icon has no sizes, so an empty icon fails the
  // comparison instead of reading past the list.
  EXPECT_EQ(writer.Window()->windowIcon().availableSizes().value(0), QSize(32, 32));

  EXPECT_EQ(writer.Box("txtPermanentFileName")->text(), QDir::tempPath() + "/Temp.Fil");
  EXPECT_EQ(writer.TextToWrite()->toPlainText(), writer::kSampleText);
  EXPECT_EQ(writer::kSampleText.size(), 192);
  EXPECT_EQ(writer.TextToWrite()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(writer.TextToWrite()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // Delete-On-Close starts selected, which goes with the disabled permanent file name and its
  // label in the table.
  EXPECT_FALSE(writer.Option(0)->isChecked());
  EXPECT_TRUE(writer.Option(1)->isChecked());
  EXPECT_FALSE(writer.Option(2)->isChecked());
  for (int index = 0; index < 3; ++index) {
    // The parent matters twice: the table's places for the options are relative to Frame1, and the
    // tests that look only at the window's direct children leave the options out.
    EXPECT_EQ(writer.Option(index)->parentWidget(), writer.Find<QWidget>("Frame1"));
  }

  const QColor darkBlue(0, 0, 128);
  for (const char *name : {"Label1(0)", "Label1(1)", "Label1(2)", "Label1(3)", "Label1(4)",
                           "Label1(5)", "Label1(6)", "Label2"}) {
    SCOPED_TRACE(name);
    // The colour is read from the Active group by name because Label1(6) starts disabled, and its
    // current group would give the disabled colour.
    EXPECT_EQ(writer.Label(name)->palette().color(QPalette::Active, QPalette::WindowText),
              darkBlue);
  }
  QLabel *info = writer.Label("lblInfo");
  EXPECT_EQ(info->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
  EXPECT_TRUE(info->wordWrap());
  EXPECT_EQ(info->frameShape(), QFrame::Box);
  EXPECT_EQ(info->textFormat(), Qt::PlainText);
}

// The option group is one stop: its selected option (the keyboard tests).
TEST(WriterLayout, TabOrderStartsInTheFileSizeBox) {
  StartedWriter writer;
  EXPECT_EQ(writer.Window()->focusWidget(), writer.Box("txtFileSize"));
  const char *order[] = {"txtFileSize",      "txtMMFileName",    "txtPermanentFileName",
                         "txtStartPosition", "txtBytesToMap",    "txtOffsetMappedBytes",
                         "optFileAttr(1)",   "txtToWriteMMFile", "cmdOpenMMFile",
                         "cmdWriteMMFile",   "cmdReadMMFile",    "cmdCloseMMFile"};
  QWidget *at = writer.Find<QWidget>(order[0]);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    // The focus chain also runs through labels, the frame and disabled buttons. The loop steps at
    // least once and stops at the next widget whose policy takes Tab, enabled or not, which is why
    // the three disabled buttons appear in the order. Options 0 and 2 must not take Tab while
    // option 1 is selected, or the walk would stop at them.
    do {
      at = at->nextInFocusChain();
    } while (!(at->focusPolicy() & Qt::TabFocus));
    EXPECT_EQ(at->objectName(), order[i]) << "after " << order[i - 1];
  }
  for (QLabel *label : writer.Window()->findChildren<QLabel *>()) {
    EXPECT_FALSE(label->focusPolicy() & Qt::TabFocus) << label->objectName().toStdString();
  }
}

TEST(WriterLayout, FixedWindowWhoseClientAreaHoldsEveryControl) {
  StartedWriter writer;
  QWidget *window = writer.Window();
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  // The position is that of the outer frame, so a title bar or border does not shift the expected
  // point.
  EXPECT_EQ(window->frameGeometry().topLeft(),
            QPoint(forms::TwipsToPixelsX(5310), forms::TwipsToPixelsY(1560)));

  const QRect client = window->rect();
  // Direct children only, because their geometry is in the window's coordinates. An option
  // button's geometry counts from Frame1 and would be compared with the wrong rectangle.
  for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    SCOPED_TRACE(child->objectName().toStdString());
    EXPECT_TRUE(client.contains(child->geometry()));
  }
  // As near the outer size as the frame allows: here, with no frame, exactly.
  const QSize frame = window->frameGeometry().size() - window->size();
  if (frame.isNull()) {
    EXPECT_EQ(window->size(), forms::TwipsSize(6540, 5100));
  }
}

TEST(WriterLayout, NoControlOverlapsAnotherAndEveryCaptionFits) {
  StartedWriter writer;
  const QList<QWidget *> controls =
      writer.Window()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
  for (QWidget *a : controls) {
    for (QWidget *b : controls) {
      // Comparing the pointers takes each pair once and keeps a control from being tested against
      // itself, which would always intersect. Children that are windows of their own are skipped,
      // since their geometry is in screen coordinates.
      if (a < b && !a->isWindow() && !b->isWindow()) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
      }
    }
  }

  for (QLabel *label : writer.Window()->findChildren<QLabel *>()) {
    SCOPED_TRACE(label->objectName().toStdString());
    // A wrapping label has a given width and may run out of height, so its height for that width
    // is tested. A label on one line can only run out of width.
    if (label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height());
    } else {
      EXPECT_LE(label->sizeHint().width(), label->width());
    }
  }
  // This search is recursive, so it reaches the option buttons inside Frame1 as well as the four
  // command buttons.
  for (QAbstractButton *button : writer.Window()->findChildren<QAbstractButton *>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
  }
}

} // namespace
