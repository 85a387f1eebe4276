// SPDX-License-Identifier: MIT
#include "platform/forms/appearance.h"

#include "platform/forms/twips.h"

#include <QFontMetrics>
#include <QStringList>

namespace forms {

QFont SansSerifFont(int pointSize, bool bold) {
  QFont font;
  // Families with the metrics the layouts were made for come first; any sans
  // serif the system has is the last resort.
  font.setFamilies(QStringList{"Liberation Sans", "Arimo", "Nimbus Sans", "Arial", "Helvetica",
                               "DejaVu Sans Condensed", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

bool FitsTwipsLayouts(const QFont &font) {
  // A caption whose width the layouts give for their 8-point font, and the
  // height they give a one-line label.
  static const QString kSample = QStringLiteral("Offset into mapped bytes (on 4-byte boundery):");
  constexpr int kSampleWidthTwips = 3300;
  constexpr int kLineHeightTwips = 195;
  const QFontMetrics metrics(font);
  return metrics.height() <= TwipsToPixelsY(kLineHeightTwips) &&
         metrics.horizontalAdvance(kSample) <= TwipsToPixelsX(kSampleWidthTwips);
}

QFont WindowFont() {
  QFont font = SansSerifFont(8, false);
  for (int halfPoints = 16; halfPoints > 12; --halfPoints) {
    font.setPointSizeF(halfPoints / 2.0);
    if (FitsTwipsLayouts(font)) {
      return font;
    }
  }
  font.setPointSize(6);
  return font;
}

} // namespace forms
