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
#include <cstdint>
#include <optional>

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
      qsizetype end = lineEnd;
      if (lineEnd - at > blockCharacters) {
        end = at + blockCharacters;
        // A cut just after a space looks like any other wrapped line.
        for (qsizetype q = end; q > at + blockCharacters * 3 / 4; --q) {
          if (units[q - 1] == u' ') {
            end = q;
            break;
          }
        }
        if (text[end - 1].isHighSurrogate()) {
          --end;
        }
      }
      piece(text.sliced(at, end - at), start);
      start = PieceStart::Continuation;
      at = end;
    } while (at < lineEnd);
    if (lineEnd >= size) {
      return;
    }
    const bool crlf = units[lineEnd] == u'\r' && lineEnd + 1 < size && units[lineEnd + 1] == u'\n';
    lineStart = lineEnd + (crlf ? 2 : 1);
    start = PieceStart::LineBreak;
  }
}


LongTextBox::LongTextBox(QWidget *parent) : QPlainTextEdit(parent) { ExposeLongTextBoxes(); }

void LongTextBox::InsertText(QTextCursor &cursor, QStringView text) {
  const QTextCharFormat base = SeparatorsAs(cursor.charFormat(), std::nullopt);
  const QTextBlockFormat blockBase = BlockAfter(cursor.blockFormat(), TextBreak::Lf);
  // Characters go in a run at a time, each run with one character format;
  // a run ends where a line separator needs another one than those before
  // it, and at every paragraph. A text whose breaks are all of one kind is
  // one run a paragraph.
  QString run;
  run.reserve(kBlockCharacters + 1);
  bool decided = false;
  std::optional<TextBreak> runKind;
  const auto flush = [&] {
    if (!run.isEmpty()) {
      cursor.insertText(run, decided ? SeparatorsAs(base, runKind) : base);
      run.resize(0);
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
  qsizetype length = cursor.positionInBlock();
  ForEachTextPiece(text, kBlockCharacters, [&](QStringView piece, PieceStart start) {
    if (start == PieceStart::Continuation) {
      flush();
      cursor.insertBlock(BlockAfter(blockBase, TextBreak::Cut));
      length = 0;
    } else if (start == PieceStart::LineBreak) {
      const TextBreak kind = BreakBefore(text, piece.data() - text.data());
      // A line that still fits joins the paragraph; so a paragraph ends only
      // where the next line would not fit, and two in a row always hold
      // more than kBlockCharacters.
      if (length + 1 + piece.size() <= kBlockCharacters) {
        need(kind);
        run += QChar::LineSeparator;
        ++length;
      } else {
        flush();
        cursor.insertBlock(BlockAfter(blockBase, kind));
        length = 0;
      }
    }
    qsizetype at = 0;
    for (qsizetype own = piece.indexOf(QChar::LineSeparator); own >= 0;
         own = piece.indexOf(QChar::LineSeparator, at)) {
      run += piece.sliced(at, own - at);
      need(std::nullopt);
      run += QChar::LineSeparator;
      at = own + 1;
    }
    run += piece.sliced(at);
    length += piece.size();
  });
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
  ForEachTextSpan(*document(), 0, position, [&](int, int, QStringView chars) {
    offset += chars.size();
    return true;
  });
  return offset;
}

int LongTextBox::DocumentPosition(qsizetype offset) const {
  const int end = document()->characterCount() - 1;
  int position = end;
  qsizetype at = 0;
  ForEachTextSpan(*document(), 0, end, [&](int start, int length, QStringView chars) {
    if (offset < at + chars.size()) {
      position = length == chars.size() ? start + static_cast<int>(offset - at) : start;
      return false;
    }
    at += chars.size();
    return true;
  });
  return position;
}

QString LongTextBox::TextBetweenOffsets(qsizetype from, qsizetype to) const {
  QString text;
  qsizetype at = 0;
  ForEachTextSpan(*document(), 0, document()->characterCount() - 1,
                  [&](int, int, QStringView chars) {
                    const qsizetype next = at + chars.size();
                    const qsizetype first = std::max(from, at) - at;
                    const qsizetype last = std::min(to, next) - at;
                    if (last > first) {
                      text += chars.sliced(first, last - first);
                    }
                    at = next;
                    return at < to;
                  });
  return text;
}

QString LongTextBox::TextBetween(int start, int end) const {
  QString text;
  text.reserve(std::max(0, end - start));
  ForEachTextSpan(*document(), start, end, [&](int, int, QStringView chars) {
    text += chars;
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
