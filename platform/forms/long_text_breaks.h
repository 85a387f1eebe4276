// SPDX-License-Identifier: MIT
// How the long-text box marks in its document which line break of the text
// each paragraph boundary and each line separator stands for, and how it reads
// the document back as the text. A paragraph's block format says what comes
// before it: a cut of a long line (nothing), or a break of some kind (none
// said: a line feed, as Enter gives). A U+2028 stands for a break when its
// character format says of which kind; without that, it is the text's own.
#pragma once

#include <QStringView>
#include <QTextBlock>
#include <QTextCharFormat>
#include <functional>
#include <optional>

class QTextDocument;

namespace forms {

/// What ends a line of a text, or a cut where there is no break at all.
enum class TextBreak : int { Cut, Lf, CrLf, Cr, ParagraphSeparator, FrameStart, FrameEnd };
inline constexpr int kTextBreakKinds = 7;

/// The characters of a break as the text has them ("" for a cut).
QStringView BreakText(TextBreak kind);

/// The break that ends the line before offset at of text (which lies just
/// after a line end, as ForEachTextPiece cuts a text).
TextBreak BreakBefore(QStringView text, qsizetype at);

/// format, for a paragraph that follows the given break.
QTextBlockFormat BlockAfter(QTextBlockFormat format, TextBreak kind);

/// What comes before the block in the text.
TextBreak BreakBeforeBlock(const QTextBlock &block);

/// format, for characters whose line separators stand for the given break,
/// or (nullopt) are the text's own.
QTextCharFormat SeparatorsAs(QTextCharFormat format, std::optional<TextBreak> kind);

/// The break that the line separators of this format stand for, if any.
std::optional<TextBreak> SeparatorKind(const QTextFormat &format);

/// A stretch of the document: either a run of characters of one format
/// (chars as the document has them, whose line separators stand for the
/// break separators says, if any), or the boundary before a paragraph (one
/// document position; chars is the text of the break, empty for a cut).
struct TextSpan {
  int position = 0;
  int length = 0;
  QStringView chars;
  std::optional<TextBreak> separators;
  bool boundary = false;
};

/// How many characters of the text the span stands for.
qsizetype TextLengthOf(const TextSpan &span);

/// Appends the text that the first count document characters of the span
/// stand for (a boundary is all or nothing).
void AppendTextOf(QString &text, const TextSpan &span, int count);

/// Calls span() for the stretches of the document between positions start
/// and end, in order (the boundary before a paragraph lies at the position
/// before it); span() returns false to stop.
void ForEachTextSpan(const QTextDocument &document, int start, int end,
                     const std::function<bool(const TextSpan &)> &span);

} // namespace forms
