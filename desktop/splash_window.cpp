// SPDX-License-Identifier: MIT
#include "desktop/splash_window.h"

#include "platform/forms/appearance.h"
#include "platform/forms/feedback.h"
#include "platform/forms/three_d_panel.h"
#include "platform/forms/twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>

namespace desktop {
namespace {

// Rounds to the nearest whole number with halves going to the even neighbour
// (the default rounding mode), at least 0. Kept in 32 bits rather than 16, so
// that a screen wider than 32767 twips (about 2200 pixels) places the window
// instead of overflowing.
int RoundNotNegative(double value) {
  const double rounded = std::nearbyint(value);
  if (rounded < 0) {
    return 0;
  }
  if (rounded > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(rounded);
}

} // namespace

QPoint CenterFormPosition(const QSize &screenTwips, const QSize &windowTwips) {
  const double top = (screenTwips.height() * 0.85) / 2 - windowTwips.height() / 2.0;
  const double left = screenTwips.width() / 2.0 - windowTwips.width() / 2.0;
  return QPoint(RoundNotNegative(left), RoundNotNegative(top));
}

frmSplash::frmSplash(int heightTwips)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
      sizeTwips_(kWidthTwips, heightTwips), panel_(new forms::ThreeDPanel(this)) {
  setObjectName("frmSplash");
  setAccessibleName("Loading");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(forms::TwipsSize(sizeTwips_.width(), sizeTwips_.height()));
  move(forms::TwipsToPixelsX(kLoadLeftTwips), forms::TwipsToPixelsY(kLoadTopTwips));

  panel_->setObjectName("SSPanel1");
  panel_->SetCaption("Loading Cross-Process Server -- Please Wait...");
  panel_->SetColours(forms::kDarkBlue, forms::kLightGrey);
  panel_->setFont(forms::SansSerifFont(24, true));

  // The load: the panel fills the client area, then the window is centred.
  panel_->setGeometry(0, 0, width(), height());
  CenterForm();
}

frmSplash::~frmSplash() = default;

void frmSplash::CenterForm() {
  forms::SetScreenMousePointer(forms::MousePointer::Hourglass);
  const QPoint place = CenterFormPosition(forms::ScreenSizeTwips(), sizeTwips_);
  QPoint origin;
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    origin = screen->geometry().topLeft();
  }
  move(origin + QPoint(forms::TwipsToPixelsX(place.x()), forms::TwipsToPixelsY(place.y())));
  forms::SetScreenMousePointer(forms::MousePointer::Default);
}

void frmSplash::Unload() {
  unloading_ = true;
  close();
}

void frmSplash::closeEvent(QCloseEvent *event) {
  if (unloading_) {
    event->accept();
  } else {
    event->ignore();
  }
}

} // namespace desktop
