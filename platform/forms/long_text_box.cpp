// SPDX-License-Identifier: MIT
#include "platform/forms/long_text_box.h"

#include "platform/forms/long_text_accessible.h"
#include "platform/forms/long_text_breaks.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace forms {
namespace {

// What a plain-text box takes for the end of a line (the last two are the
// frame marks, which a document never keeps inside a paragraph). Most
// characters are above CR and below U+2029, so one test answers for them.
bool EndsLine(char16_t c) {
  if (c <= u'\r') {
    return c == u'\n' || c == u'\r';
  }
  return c >= 0x2029 && (c == 0x2029 || c == 0xFDD0 || c == 0xFDD1);
}

// The first end of a line at or after from, or size. Nearly every character
// lies between CR and U+2029, so blocks of them are passed over with one test
// that the compiler does in vector registers.
qsizetype FindLineEnd(const char16_t *units, qsizetype from, qsizetype size) {
  constexpr qsizetype kBlock = 32;
  // Empty lines follow one another in many texts: one look answers for them.
  if (from < size && EndsLine(units[from])) {
    return from;
  }
#if defined(__SSE2__)
  // Eight characters a step, with one unsigned range test (SSE2 compares
  // signed, so both sides are moved by 0x8000), and the place of the first
  // that may end a line read from the mask: a short line costs a step or two
  // rather than a look at each of its characters.
  const __m128i shift = _mm_set1_epi16(static_cast<short>(0x8000 - (u'\r' + 1)));
  const __m128i last = _mm_set1_epi16(static_cast<short>(0x2028 - (u'\r' + 1) - 0x8000));
  for (; size - from >= 8; from += 8) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + from));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi16(_mm_add_epi16(chars, shift), last)));
    while (mask != 0) {
      const int k = std::countr_zero(mask) / 2;
      if (EndsLine(units[from + k])) {
        return from + k;
      }
      mask &= ~(3U << (2 * k));
    }
  }
#endif
  for (;;) {
    while (size - from >= kBlock) {
      // One unsigned compare for both ends of the range; a 16-bit mask
      // rather than a bool, or the loop is not vectorized.
      std::uint16_t maybe = 0;
      for (int k = 0; k < kBlock; ++k) {
        maybe |= static_cast<std::uint16_t>(units[from + k] - (u'\r' + 1)) >= 0x2029 - (u'\r' + 1)
                     ? 0xFFFF
                     : 0;
      }
      if (maybe != 0) {
        break;
      }
      from += kBlock;
    }
    for (const qsizetype end = std::min(size, from + kBlock); from < end; ++from) {
      if (EndsLine(units[from])) {
        return from;
      }
    }
    if (from >= size) {
      return size;
    }
  }
}

// Where the piece of a line that starts at at ends: the line's end, or a cut
// after at most blockCharacters, just after a space near the end where there
// is one (it looks like any other wrapped line), never inside a surrogate pair.
qsizetype PieceEnd(const char16_t *units, qsizetype at, qsizetype lineEnd,
                   qsizetype blockCharacters) {
  if (lineEnd - at <= blockCharacters) {
    return lineEnd;
  }
  qsizetype end = at + blockCharacters;
  for (qsizetype q = end; q > at + blockCharacters * 3 / 4; --q) {
    if (units[q - 1] == u' ') {
      end = q;
      break;
    }
  }
  if (QChar::isHighSurrogate(units[end - 1])) {
    --end;
  }
  return end;
}

// Where the line after the line end at lineEnd starts.
qsizetype NextLine(const char16_t *units, qsizetype lineEnd, qsizetype size) {
  const bool crlf = units[lineEnd] == u'\r' && lineEnd + 1 < size && units[lineEnd + 1] == u'\n';
  return lineEnd + (crlf ? 2 : 1);
}

} // namespace

void ForEachTextPiece(QStringView text, qsizetype blockCharacters,
                      const std::function<void(QStringView, PieceStart)> &piece) {
  const qsizetype size = text.size();
  const char16_t *const units = text.utf16();
  blockCharacters = std::max<qsizetype>(blockCharacters, 2);
  PieceStart start = PieceStart::First;
  qsizetype lineStart = 0;
  for (;;) {
    const qsizetype lineEnd = FindLineEnd(units, lineStart, size);
    qsizetype at = lineStart;
    do {
      const qsizetype end = PieceEnd(units, at, lineEnd, blockCharacters);
      piece(text.sliced(at, end - at), start);
      start = PieceStart::Continuation;
      at = end;
    } while (at < lineEnd);
    if (lineEnd >= size) {
      return;
    }
    lineStart = NextLine(units, lineEnd, size);
    start = PieceStart::LineBreak;
  }
}

LongTextBox::LongTextBox(QWidget *parent) : QPlainTextEdit(parent) {
  ExposeLongTextBoxes();
}

void LongTextBox::InsertText(QTextCursor &cursor, QStringView text) {
  const QTextCharFormat base = SeparatorsAs(cursor.charFormat(), std::nullopt);
  const QTextBlockFormat blockBase = BlockAfter(cursor.blockFormat(), TextBreak::Lf);
  // Characters go in a run at a time, each run with one character format;
  // a run ends where a line separator needs another one than those before
  // it, and at every paragraph. A text whose breaks are all of one kind is
  // one run a paragraph. The run is written in place: appending to a QString
  // costs more than the rest for a text of empty lines.
  constexpr qsizetype kRunCharacters = 2 * kBlockCharacters + 2;
  std::vector<char16_t> run(kRunCharacters);
  qsizetype used = 0;
  bool decided = false;
  std::optional<TextBreak> runKind;
  // The formats, made once: a text whose breaks change kind from line to
  // line needs one for every run.
  std::array<QTextCharFormat, kTextBreakKinds> marked;
  for (int kind = 0; kind < kTextBreakKinds; ++kind) {
    marked[kind] = SeparatorsAs(base, static_cast<TextBreak>(kind));
  }
  const auto flush = [&] {
    if (used > 0) {
      cursor.insertText(QString::fromRawData(reinterpret_cast<const QChar *>(run.data()), used),
                        decided && runKind ? marked[static_cast<int>(*runKind)] : base);
      used = 0;
    }
    decided = false;
  };
  const auto need = [&](std::optional<TextBreak> kind) {
    if (decided && runKind != kind) {
      flush();
    }
    decided = true;
    runKind = kind;
  };
  const auto append = [&](QStringView chars) {
    if (used + chars.size() > kRunCharacters) {
      const std::optional<TextBreak> kind = runKind;
      const bool wasDecided = decided;
      flush();
      decided = wasDecided;
      runKind = kind;
    }
    std::copy(chars.utf16(), chars.utf16() + chars.size(), run.data() + used);
    used += chars.size();
  };
  const char16_t separator[] = {QChar::LineSeparator};
  // The characters of a piece of a line; a text's own U+2028 needs a run
  // without a break's mark.
  qsizetype length = cursor.positionInBlock();
  const auto line = [&](QStringView chars) {
    if (chars.isEmpty()) {
      return;
    }
    qsizetype at = 0;
    for (qsizetype own = chars.indexOf(QChar::LineSeparator); own >= 0;
         own = chars.indexOf(QChar::LineSeparator, at)) {
      append(chars.sliced(at, own - at));
      need(std::nullopt);
      append(separator);
      at = own + 1;
    }
    append(chars.sliced(at));
    length += chars.size();
  };
  const qsizetype size = text.size();
  const char16_t *const units = text.utf16();
  qsizetype lineStart = 0;
  qsizetype lineEnd = FindLineEnd(units, 0, size);
  for (;;) {
    for (qsizetype at = lineStart;;) {
      const qsizetype end = PieceEnd(units, at, lineEnd, kBlockCharacters);
      line(text.sliced(at, end - at));
      if (end >= lineEnd) {
        break;
      }
      flush();
      cursor.insertBlock(BlockAfter(blockBase, TextBreak::Cut));
      length = 0;
      at = end;
    }
    if (lineEnd >= size) {
      break;
    }
    const qsizetype breakAt = lineEnd;
    const qsizetype step = NextLine(units, breakAt, size) - breakAt;
    lineStart = breakAt + step;
    const TextBreak kind = BreakBefore(text, lineStart);
    // Empty lines that end in a break of the same kind, as many as fit, each
    // only a separator: a text of them holds millions.
    if (length + 1 < kBlockCharacters) {
      need(kind);
      const qsizetype room = std::min(kBlockCharacters - length, kRunCharacters - used) - 1;
      qsizetype empty = 0;
      while (empty < room && lineStart + step <= size && units[lineStart] == units[breakAt] &&
             (step == 1 ? lineStart + 1 >= size || units[lineStart] != u'\r' ||
                              units[lineStart + 1] != u'\n'
                        : units[lineStart + 1] == units[breakAt + 1])) {
        run[used++] = QChar::LineSeparator;
        ++empty;
        lineStart += step;
      }
      length += empty;
    }
    // The break before the next line: a line that still fits joins the
    // paragraph, so a paragraph ends only where the next line would not
    // fit, and two in a row always hold more than kBlockCharacters.
    lineEnd = FindLineEnd(units, lineStart, size);
    if (length + 1 + std::min(lineEnd - lineStart, kBlockCharacters) <= kBlockCharacters) {
      need(kind);
      append(separator);
      ++length;
    } else {
      flush();
      cursor.insertBlock(BlockAfter(blockBase, kind));
      length = 0;
    }
  }
  flush();
}

QString LongTextBox::toPlainText() const {
  return TextBetween(0, document()->characterCount() - 1);
}

void LongTextBox::setPlainText(const QString &text) {
  QPlainTextEdit::setPlainText(QString());
  if (text.isEmpty()) {
    return;
  }
  QTextDocument *doc = document();
  // As the box's own: setting a text is not an edit that can be undone.
  const bool undo = doc->isUndoRedoEnabled();
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  InsertText(cursor, text);
  cursor.endEditBlock();
  doc->setUndoRedoEnabled(undo);
  doc->setModified(false);
  moveCursor(QTextCursor::Start);
}

qsizetype LongTextBox::TextOffset(int position) const {
  qsizetype offset = 0;
  ForEachTextSpan(*document(), 0, position, [&](const TextSpan &span) {
    offset += TextLengthOf(span);
    return true;
  });
  return offset;
}

int LongTextBox::DocumentPosition(qsizetype offset) const {
  const int end = document()->characterCount() - 1;
  int position = end;
  qsizetype at = 0;
  ForEachTextSpan(*document(), 0, end, [&](const TextSpan &span) {
    const qsizetype length = TextLengthOf(span);
    if (offset >= at + length) {
      at += length;
      return true;
    }
    if (span.boundary || length == span.length) {
      position = span.position + (span.boundary ? 0 : static_cast<int>(offset - at));
      return false;
    }
    // A run with CR LF breaks: each of its separators is two characters.
    for (qsizetype i = 0; i < span.chars.size(); ++i) {
      at += span.chars[i] == QChar::LineSeparator ? 2 : 1;
      if (offset < at) {
        position = span.position + static_cast<int>(i);
        break;
      }
    }
    return false;
  });
  return position;
}

QString LongTextBox::TextBetweenOffsets(qsizetype from, qsizetype to) const {
  if (to <= from) {
    return {};
  }
  const int first = DocumentPosition(from);
  const qsizetype firstOffset = TextOffset(first);
  int last = DocumentPosition(to);
  // An end inside a CR LF takes the whole break, of which the CR is kept.
  if (TextOffset(last) < to) {
    ++last;
  }
  return TextBetween(first, last).mid(from - firstOffset, to - from);
}

QString LongTextBox::TextBetween(int start, int end) const {
  QString text;
  text.reserve(std::max(0, end - start));
  ForEachTextSpan(*document(), start, end, [&](const TextSpan &span) {
    AppendTextOf(text, span, span.length);
    return true;
  });
  return text;
}

QMimeData *LongTextBox::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  auto *data = new QMimeData;
  data->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

void LongTextBox::insertFromMimeData(const QMimeData *source) {
  if (!source || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  InsertText(cursor, source->text());
  cursor.endEditBlock();
  setTextCursor(cursor);
  ensureCursorVisible();
}

void LongTextBox::keyPressEvent(QKeyEvent *event) {
  if (isReadOnly()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  QTextCursor cursor = textCursor();
  // Qt's own line break copies the paragraph's format, and with it what the
  // paragraph says comes before it (a cut, or a break of another kind); a
  // typed Enter is a line feed, as is a typed Shift+Enter, which Qt makes a
  // line separator.
  const bool enter = event->matches(QKeySequence::InsertParagraphSeparator);
  if (enter || event->matches(QKeySequence::InsertLineSeparator)) {
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (enter) {
      cursor.insertBlock(BlockAfter(cursor.blockFormat(), TextBreak::Lf));
    } else {
      cursor.insertText(QString(QChar::LineSeparator),
                        SeparatorsAs(cursor.charFormat(), TextBreak::Lf));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return;
  }
  // Backspace and Delete at a cut take the character beyond it, as they
  // would in the one line that the user sees.
  const bool backspace = event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier;
  const bool del = event->matches(QKeySequence::Delete);
  const auto cutBefore = [](const QTextBlock &block) {
    return block.isValid() && BreakBeforeBlock(block) == TextBreak::Cut;
  };
  if (!cursor.hasSelection() &&
      ((backspace && cursor.atBlockStart() && cutBefore(cursor.block())) ||
       (del && cursor.atBlockEnd() && cutBefore(cursor.block().next())))) {
    cursor.beginEditBlock();
    if (backspace) {
      cursor.deletePreviousChar();
      cursor.deletePreviousChar();
    } else {
      cursor.deleteChar();
      cursor.deleteChar();
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

} // namespace forms
