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

/// Called for each stretch of a document, in order: position and length in
/// the document, and the text it stands for. A stretch whose text is as long
/// as it maps one for one (characters as they are, or a line feed); one that
/// is not is a single character (a CR LF, or a cut with an empty text).
/// Returns false to stop.
using TextSpan = std::function<bool(int position, int length, QStringView text)>;

/// Calls span() for the stretches of the document between positions start
/// and end (the break before a paragraph lies at the position before it).
void ForEachTextSpan(const QTextDocument &document, int start, int end, const TextSpan &span);

} // namespace forms
