// SPDX-License-Identifier: MIT
// The 3-D panel and the status bar with panels, laid out on a real window;
// a panel text too long for its panel.
#include "platform/forms/appearance.h"
#include "platform/forms/status_bar.h"
#include "platform/forms/three_d_panel.h"
#include "platform/forms/twips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLayout>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Checks a captioned panel by its Qt properties and one painted pixel, and a status bar by its
// geometry before and after its window is resized. Sizes go in as twips and are compared in pixels
// through the same conversion, so the expectations do not depend on the screen's DPI. The window
// must be shown and exposed before the bar's geometry is read, since the layout has to run first.
TEST(ThreeDPanel, CarriesCaptionColoursAndARaisedBevel) {
  forms::ThreeDPanel panel;
  panel.SetCaption("Loading -- Please Wait...");
  panel.SetColours(forms::kDarkBlue, forms::kLightGrey);
  EXPECT_EQ(panel.Caption(), "Loading -- Please Wait...");
  EXPECT_EQ(panel.accessibleName(), "Loading -- Please Wait...");
  EXPECT_EQ(panel.ForeColour(), QColor(0, 0, 128));
  EXPECT_EQ(panel.BackColour(), QColor(192, 192, 192));
  EXPECT_EQ(panel.frameShape(), QFrame::Panel);
  EXPECT_EQ(panel.frameShadow(), QFrame::Raised);
  EXPECT_TRUE(panel.wordWrap());
  EXPECT_EQ(panel.alignment(), Qt::AlignCenter);

  // The face really is painted in the back colour.
  panel.resize(200, 100);
  // The point lies inside the bevel and well above the centred caption, so neither can colour it.
  const QImage image = panel.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(100, 8)), QColor(192, 192, 192));
}

TEST(StatusBar, FixedPanelKeepsItsWidthAndTheStretchingOneFillsTheRest) {
  QWidget window;
  window.resize(forms::TwipsSize(4755, 5580));
  auto *bar = new forms::StatusBar(&window);
  QLabel *first = bar->AddPanel(
      {"Server Info:", 930, forms::PanelBevel::Raised, forms::PanelSizing::Fixed, ""});
  QLabel *second =
      bar->AddPanel({"", 930, forms::PanelBevel::Inset, forms::PanelSizing::Stretch, "Panel2"});
  bar->DockAtBottom(510);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(bar->PanelCount(), 2);
  EXPECT_EQ(bar->Panel(1), first);
  EXPECT_EQ(bar->Panel(2), second);
  // Panels count from 1, so with two panels both 0 and 3 are out of range.
  EXPECT_EQ(bar->Panel(0), nullptr);
  EXPECT_EQ(bar->Panel(3), nullptr);
  EXPECT_EQ(bar->PanelByKey("Panel2"), second);
  EXPECT_EQ(bar->PanelByKey(""), nullptr);
  EXPECT_EQ(first->text(), "Server Info:");
  EXPECT_EQ(first->frameShadow(), QFrame::Raised);
  EXPECT_EQ(second->frameShadow(), QFrame::Sunken);

  EXPECT_EQ(bar->geometry(), QRect(0, window.height() - forms::TwipsToPixelsY(510), window.width(),
                                   forms::TwipsToPixelsY(510)));
  EXPECT_EQ(first->width(), forms::TwipsToPixelsX(930));
  const int barRight = bar->width() - bar->layout()->contentsMargins().right();
  // QRect::right() is left + width - 1, hence the added 1 to get the edge.
  EXPECT_EQ(second->geometry().right() + 1, barRight);

  // Docked: it follows the window's size.
  window.resize(window.width() + 100, window.height() + 40);
  // One turn of the event loop lets the layout work posted by the resize run.
  QTest::qWait(0);
  EXPECT_EQ(bar->geometry().bottom() + 1, window.height());
  EXPECT_EQ(bar->width(), window.width());
  // At 96 DPI 930 twips are 62 pixels before and after; the second panel takes the added 100.
  EXPECT_EQ(first->width(), forms::TwipsToPixelsX(930));
  EXPECT_EQ(second->geometry().right() + 1,
            bar->width() - bar->layout()->contentsMargins().right());

  second->setText("START");
  EXPECT_EQ(bar->PanelByKey("Panel2")->text(), "START");
}

// A text longer than its panel is drawn cut with an ellipsis; the whole text
// stays the panel's text and becomes its tooltip and accessible description.
TEST(StatusBar, ATextLongerThanItsPanelIsCutWithAnEllipsisAndKeptWhole) {
  QWidget window;
  window.resize(forms::TwipsSize(4755, 5580));
  auto *bar = new forms::StatusBar(&window);
  bar->AddPanel({"Server Info:", 930, forms::PanelBevel::Raised, forms::PanelSizing::Fixed, ""});
  QLabel *panel =
      bar->AddPanel({"", 930, forms::PanelBevel::Inset, forms::PanelSizing::Stretch, "Panel2"});
  bar->DockAtBottom(510);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const QString whole =
      QStringLiteral("Another reader took over the message server: no messages here.");
  ASSERT_GT(panel->fontMetrics().horizontalAdvance(whole), panel->contentsRect().width())
      << "the text fits: the window's font or size changed";
  panel->setText(whole);
  panel->repaint();
  EXPECT_EQ(panel->text(), whole);
  EXPECT_EQ(panel->accessibleDescription(), whole);
  QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), panel->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(panel, &help);
  EXPECT_EQ(QToolTip::text(), whole);
  QToolTip::hideText();

  // A short text is shown whole, with no description of its own.
  panel->setText(QStringLiteral("Message received: Server opening."));
  panel->repaint();
  EXPECT_EQ(panel->accessibleDescription(), QString());

  // A panel made wide enough shows the long text whole.
  window.resize(forms::TwipsToPixelsX(930) + panel->fontMetrics().horizontalAdvance(whole) + 60,
                window.height());
  QTest::qWait(0);
  panel->setText(whole);
  panel->repaint();
  EXPECT_EQ(panel->accessibleDescription(), QString());
}

} // namespace
