// SPDX-License-Identifier: MIT
// Text colours that stay readable on any palette. The windows draw captions
// in dark blue and values in black, colours chosen for a light window
// background; on a dark palette those would all but vanish. A widget given a
// colour here keeps exactly that colour wherever it is readable, and takes the
// nearest colour of the same hue that is readable wherever it is not, again
// whenever the palette changes.
#pragma once

#include <QColor>

class QWidget;

namespace forms {

/// The contrast that body text needs (WCAG 2's level AA).
inline constexpr double kReadableContrast = 4.5;

/// WCAG 2's contrast ratio of two colours, from 1 (none) to 21.
double ContrastRatio(const QColor &first, const QColor &second);

/// colour itself when its contrast against background is at least
/// kReadableContrast; otherwise the colour of the same hue and saturation,
/// lighter on a dark background and darker on a light one, nearest to it
/// that reaches that contrast.
QColor ReadableOn(const QColor &colour, const QColor &background);

/// Draws the widget's text (its WindowText, active and inactive) in colour,
/// made readable on the widget's window background, now and after every
/// change of its own, its parent's or the application's palette.
void KeepTextColour(QWidget *widget, const QColor &colour);

} // namespace forms
