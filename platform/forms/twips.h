// SPDX-License-Identifier: MIT
// Twips (1440 to the inch) to device-independent pixels at the screen's
// logical DPI, so that windows laid out in twips come out the same physical
// size on every screen.
#pragma once

#include <QRect>
#include <QSize>

namespace forms {

/// Twips per inch.
constexpr int kTwipsPerInch = 1440;

/// Horizontal twips to pixels at the primary screen's logical DPI.
int TwipsToPixelsX(int twips);
/// Vertical twips to pixels at the primary screen's logical DPI.
int TwipsToPixelsY(int twips);
/// Horizontal pixels to twips (the inverse, rounded).
int PixelsToTwipsX(int pixels);
/// Vertical pixels to twips (the inverse, rounded).
int PixelsToTwipsY(int pixels);

/// A rectangle given as left, top, width and height in twips, in pixels.
QRect TwipsRect(int left, int top, int width, int height);
/// A size given in twips, in pixels.
QSize TwipsSize(int width, int height);

/// The primary screen's size in twips (what the windows centre on).
QSize ScreenSizeTwips();

} // namespace forms
