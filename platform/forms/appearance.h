// SPDX-License-Identifier: MIT
// The look that every window of the system shares: its font and the colours
// that its captions and panels are drawn in.
#pragma once

#include <QColor>
#include <QFont>

namespace forms {

/// Dark blue (0, 0, 128): captions of labels and of the 3-D panel.
inline const QColor kDarkBlue{0, 0, 128};
/// Light grey (192, 192, 192): the 3-D panel's face.
inline const QColor kLightGrey{192, 192, 192};

/// The windows' font: a sans serif of Helvetica-like metrics, at the largest
/// size up to 8 points (in half points, at least 6) whose lines are no taller
/// than 195 twips and whose text is no wider than that of the 8-point font the
/// layouts in twips were made for. So captions fit where they are placed,
/// whatever fonts and DPI the system has.
QFont WindowFont();

/// Whether a font keeps to the layouts' metrics (see WindowFont).
bool FitsTwipsLayouts(const QFont &font);

/// A sans-serif font of the given point size, bold or not, of the same family
/// as WindowFont.
QFont SansSerifFont(int pointSize, bool bold);

} // namespace forms
