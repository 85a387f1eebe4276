// SPDX-License-Identifier: MIT
#include "platform/forms/bounded_text.h"

namespace forms {

// Passes short text through and cuts longer text, counting in UTF-16 units.
QString BoundedLabelText(const QString &text, qsizetype limit) {
  if (text.size() <= limit)
    return text;
  // With limit 1024 and a high surrogate at index 1023, shown becomes 1023.
  qsizetype shown = limit;
  if (shown > 0 && text[shown - 1].isHighSurrogate())
    --shown;
  return text.left(shown) +
         QStringLiteral(" [... cut: %1 of %2 characters shown]").arg(shown).arg(text.size());
}

} // namespace forms
