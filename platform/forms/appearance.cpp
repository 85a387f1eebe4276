#include "platform/forms/appearance.h"

#include <QStringList>

namespace forms {

QFont SansSerifFont(int pointSize, bool bold) {
  QFont font;
  // Families with the metrics the layouts were made for come first; any sans
  // serif the system has is the last resort.
  font.setFamilies(
      QStringList{"Liberation Sans", "Arimo", "Nimbus Sans", "Arial", "Helvetica", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

QFont WindowFont() {
  return SansSerifFont(8, false);
}

} // namespace forms
