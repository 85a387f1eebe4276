// SPDX-License-Identifier: MIT
#include "platform/forms/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

namespace forms {
namespace {

// Without a screen (no QGuiApplication yet) the conventional 96 DPI stands in.
constexpr qreal kFallbackDpi = 96.0;

qreal DpiX() {
  // Asked on every call, so a changed DPI affects later conversions but no sizes already set.
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchX() : kFallbackDpi;
}

qreal DpiY() {
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : kFallbackDpi;
}

} // namespace

int TwipsToPixelsX(int twips) {
  // At 96 DPI 15 twips make a pixel: 7 round to 0 and 8 to 1.
  return qRound(twips * DpiX() / kTwipsPerInch);
}
int TwipsToPixelsY(int twips) {
  return qRound(twips * DpiY() / kTwipsPerInch);
}
int PixelsToTwipsX(int pixels) {
  // The pixel rounding is not undone: at 96 DPI 20 twips become 1 pixel, which comes back as 15.
  return qRound(pixels * kTwipsPerInch / DpiX());
}
int PixelsToTwipsY(int pixels) {
  return qRound(pixels * kTwipsPerInch / DpiY());
}

// Position and size are rounded apart, so at 96 DPI left 22 and width 22 end at pixel 2, though 44
// twips alone make 3.
QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
               TwipsToPixelsY(height));
}

QSize TwipsSize(int width, int height) {
  return QSize(TwipsToPixelsX(width), TwipsToPixelsY(height));
}

QSize ScreenSizeTwips() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) {
    // An invalid size, -1 by -1, which a caller must check for before centring on it.
    return QSize();
  }
  const QSize pixels = screen->size();
  return QSize(PixelsToTwipsX(pixels.width()), PixelsToTwipsY(pixels.height()));
}

} // namespace forms
