// SPDX-License-Identifier: MIT
#include "platform/forms/bounded_text.h"

namespace forms {

// Cuts a text to a limit counted in UTF-16 units and words the mark that goes with it.
LabelPart BoundedLabelPart(const QString &text, qsizetype limit) {
  if (text.size() <= limit) {
    return {text, QString()};
  }
  qsizetype shown = limit;
  // With limit 4 and a high surrogate at index 3, shown drops to 3.
  if (shown > 0 && text[shown - 1].isHighSurrogate()) {
    --shown;
  }
  return {text.left(shown),
          QStringLiteral(" [... cut: %1 of %2 characters shown]").arg(shown).arg(text.size())};
}

QString BoundedLabelText(const QString &text, qsizetype limit) {
  const LabelPart part = BoundedLabelPart(text, limit);
  return part.shown + part.cutMark;
}

} // namespace forms
