// SPDX-License-Identifier: MIT
// A label lays out all of its text, wrapped, whenever it changes: a label that
// may be given a text of any size shows a bounded beginning of it instead,
// with a mark that says it was cut and how long the whole text is.
#pragma once

#include <QString>

namespace forms {

/// Characters that a label shows of a longer text, before the mark.
constexpr qsizetype kLabelCharacters = 1024;

/// text itself when it has at most limit characters; otherwise its first
/// limit characters (never half a surrogate pair) followed by the mark
/// " [... cut: N of M characters shown]".
QString BoundedLabelText(const QString &text, qsizetype limit = kLabelCharacters);

/// What a label shows of text: all of it when it has at most limit
/// characters, otherwise its first limit characters (never half a surrogate
/// pair), and the mark, which counts text alone, for a caller that puts
/// words of its own around the part shown.
struct LabelPart {
  QString shown;
  QString cutMark; // empty when nothing was cut
};
LabelPart BoundedLabelPart(const QString &text, qsizetype limit = kLabelCharacters);

} // namespace forms
