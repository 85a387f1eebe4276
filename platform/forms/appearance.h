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

/// The windows' font: an 8-point sans serif of narrow, Helvetica-like metrics,
/// so that captions laid out in twips fit where they are placed.
QFont WindowFont();

/// A sans-serif font of the given point size, bold or not, of the same family
/// as WindowFont.
QFont SansSerifFont(int pointSize, bool bold);

} // namespace forms
