// SPDX-License-Identifier: MIT
// The splash window: CenterForm's arithmetic, and the window as it shows.
#include "desktop/splash_window.h"
#include "platform/forms/test_seam.h"
#include "platform/forms/three_d_panel.h"
#include "platform/forms/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct PositionCase {
  QSize screen;
  QSize window;
  QPoint expected;
};

TEST(CenterFormPosition, FollowsTheArithmeticWithHalvesToEven) {
  const PositionCase cases[] = {
      // 2047.5 rounds to the even 2048; (7200 x 0.85) / 2 - 1305 = 1755.
      {{9600, 7200}, {5505, 2610}, {2048, 1755}},
      // The reader's splash: 3060 - 1320 = 1740.
      {{9600, 7200}, {5505, 2640}, {2048, 1740}},
      // 2046.5 rounds down to the even 2046.
      {{9598, 7200}, {5505, 2610}, {2046, 1755}},
      // A screen narrower than the window gives left 0; one too low gives top 0.
      {{4000, 7200}, {5505, 2610}, {0, 1755}},
      {{9600, 2000}, {5505, 2610}, {2048, 0}},
      // A screen wider than a 16-bit number of twips still centres.
      {{76800, 43200}, {5505, 2610}, {35648, 17055}},
  };
  for (const PositionCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.width() << "x" << c.screen.height());
    EXPECT_EQ(desktop::CenterFormPosition(c.screen, c.window), c.expected);
  }
}

TEST(frmSplash, IsAFramelessPanelCentredOnTheScreen) {
  forms::TestSeam seam;
  desktop::frmSplash splash(desktop::frmSplash::kWriterHeightTwips);

  // Centring showed the hourglass and put the default pointer back.
  const std::vector<forms::MousePointer> pointers{forms::MousePointer::Hourglass,
                                                  forms::MousePointer::Default};
  EXPECT_EQ(seam.pointers, pointers);

  splash.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
  const Qt::WindowFlags flags = splash.windowFlags();
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::SplashScreen); // no task bar entry
  EXPECT_TRUE(splash.windowTitle().isEmpty());
  EXPECT_EQ(splash.size(), forms::TwipsSize(5505, 2610));
  EXPECT_EQ(splash.minimumSize(), splash.maximumSize());

  const QPoint place = desktop::CenterFormPosition(forms::ScreenSizeTwips(), QSize(5505, 2610));
  const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
  EXPECT_EQ(splash.pos(),
            origin + QPoint(forms::TwipsToPixelsX(place.x()), forms::TwipsToPixelsY(place.y())));

  forms::ThreeDPanel *panel = splash.SSPanel1();
  ASSERT_EQ(splash.findChild<forms::ThreeDPanel *>("SSPanel1"), panel);
  EXPECT_EQ(panel->Caption(), "Loading Cross-Process Server -- Please Wait...");
  EXPECT_EQ(panel->ForeColour(), QColor(0, 0, 128));
  EXPECT_EQ(panel->BackColour(), QColor(192, 192, 192));
  EXPECT_EQ(panel->font().pointSize(), 24);
  EXPECT_TRUE(panel->font().bold());
  EXPECT_EQ(panel->geometry(), QRect(QPoint(0, 0), splash.size()));
  // The whole caption fits on the panel.
  EXPECT_LE(panel->heightForWidth(panel->width()), panel->height());

  // The user cannot close it; only its unload does.
  splash.close();
  EXPECT_TRUE(splash.isVisible());
  splash.Unload();
  EXPECT_FALSE(splash.isVisible());
}

TEST(frmSplash, TheReadersIsTallerAndCentredTheSameWay) {
  desktop::frmSplash splash(desktop::frmSplash::kReaderHeightTwips);
  EXPECT_EQ(splash.size(), forms::TwipsSize(5505, 2640));
  EXPECT_EQ(splash.SSPanel1()->geometry(), QRect(QPoint(0, 0), splash.size()));
  const QPoint place = desktop::CenterFormPosition(forms::ScreenSizeTwips(), QSize(5505, 2640));
  EXPECT_EQ(splash.pos() - QGuiApplication::primaryScreen()->geometry().topLeft(),
            QPoint(forms::TwipsToPixelsX(place.x()), forms::TwipsToPixelsY(place.y())));
}

} // namespace
