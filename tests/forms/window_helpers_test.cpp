// SPDX-License-Identifier: MIT
// Twips, the fixed window, repainting at once and yielding once.
#include "platform/forms/appearance.h"
#include "platform/forms/events.h"
#include "platform/forms/fixed_form.h"
#include "platform/forms/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Checks the twips conversions, then uses them to verify a window of fixed size, and tests the
// repaint and yield helpers and the choice of window font. A twip is 1/1440 inch, so expected
// pixels are worked out from the screen's DPI at run time. Forms get their fixed size before they
// are shown, and their geometry is read only after they are exposed.
TEST(Twips, ConvertAtTheScreensLogicalDpi) {
  const qreal dpiX = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
  const qreal dpiY = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  EXPECT_EQ(forms::TwipsToPixelsX(1440), qRound(dpiX));
  EXPECT_EQ(forms::TwipsToPixelsY(1440), qRound(dpiY));
  EXPECT_EQ(forms::TwipsToPixelsX(0), 0);
  // Two inches come to whole pixels at a whole DPI (192 at 96), so rounding loses nothing on the
  // way back.
  EXPECT_EQ(forms::PixelsToTwipsX(forms::TwipsToPixelsX(2880)), 2880);
  EXPECT_EQ(forms::TwipsRect(1440, 720, 2880, 1440),
            QRect(qRound(dpiX), qRound(dpiY / 2), qRound(2 * dpiX), qRound(dpiY)));
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(forms::ScreenSizeTwips(),
            QSize(forms::PixelsToTwipsX(screen.width()), forms::PixelsToTwipsY(screen.height())));
}

TEST(FixedForm, HasNoMaximiseBoxAndKeepsItsSize) {
  QWidget form;
  forms::FixedForm *fixed =
      forms::FixedForm::Apply(&form, QRect(5310, 1560, 6540, 5100), QSize(10, 10));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  // Without a frame (offscreen), the client area is the outer size.
  const QSize frame = form.frameGeometry().size() - form.size();
  // For each dimension the larger wins: at 96 DPI 6540 x 5100 twips are 436 x 340 pixels, far
  // above the 10 x 10 minimum.
  EXPECT_EQ(form.size() + frame, forms::TwipsSize(6540, 5100).expandedTo(QSize(10, 10) + frame));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(fixed->ClientSize(), form.size());
  EXPECT_EQ(form.frameGeometry().topLeft(),
            QPoint(forms::TwipsToPixelsX(5310), forms::TwipsToPixelsY(1560)));
}

TEST(FixedForm, ClientAreaNeverShrinksBelowWhatTheControlsNeed) {
  QWidget form;
  // The extra 400 pixels make the controls taller than the requested window: at 96 DPI 737 against
  // 340, so the minimum must win.
  const QSize needed = forms::TwipsSize(6420, 5055) + QSize(0, 400);
  forms::FixedForm::Apply(&form, QRect(0, 0, 6540, 5100), needed);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_GE(form.height(), needed.height());
  EXPECT_GE(form.width(), needed.width());
}

class PaintCounter : public QWidget {
public:
  int paints = 0;

protected:
  void paintEvent(QPaintEvent *) override { ++paints; }
};

TEST(Events, RepaintNowPaintsBeforeReturning) {
  PaintCounter widget;
  widget.resize(50, 50);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  // Showing the widget has already painted it, so only the difference counts. No event loop runs
  // between the two readings, so the extra paint must happen inside the call.
  const int before = widget.paints;
  forms::RepaintNow(&widget);
  EXPECT_EQ(widget.paints, before + 1);
  forms::RepaintNow(nullptr);
}

TEST(Events, YieldOnceRunsPendingEvents) {
  bool ran = false;
  // A zero timer fires only when events are processed, so the flag stays false unless YieldOnce
  // does that.
  QTimer::singleShot(0, [&] { ran = true; });
  forms::YieldOnce();
  EXPECT_TRUE(ran);
}

TEST(Appearance, WindowFontKeepsToTheLayoutsMetrics) {
  const QFont font = forms::WindowFont();
  EXPECT_LE(font.pointSizeF(), 8.0);
  EXPECT_GE(font.pointSizeF(), 6.0);
  EXPECT_FALSE(font.bold());
  // 6 points is the floor: a font that still does not fit there is accepted.
  EXPECT_TRUE(forms::FitsTwipsLayouts(font) || font.pointSizeF() == 6.0);
  // Half a point larger would no longer fit (unless it is 8 points already).
  if (font.pointSizeF() < 8.0) {
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() + 0.5);
    EXPECT_FALSE(forms::FitsTwipsLayouts(larger));
  }
  // An explicitly requested size is not held to the 6 to 8 point range.
  const QFont big = forms::SansSerifFont(24, true);
  EXPECT_EQ(big.pointSize(), 24);
  EXPECT_TRUE(big.bold());
  EXPECT_EQ(big.families(), font.families());
}

} // namespace
