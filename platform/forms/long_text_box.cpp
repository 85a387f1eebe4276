// SPDX-License-Identifier: MIT
#include "platform/forms/long_text_box.h"

#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace forms {
namespace {

// Marks a paragraph that goes on with the line of the one before it.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

bool ContinuesLine(const QTextBlock &block) {
  return block.isValid() && block.blockFormat().boolProperty(kContinuesLine);
}

// What a plain-text box takes for the end of a line (the last two are the
// frame marks, which a document never keeps inside a paragraph). Most
// characters are above CR and below U+2029, so one test answers for them.
bool EndsLine(char16_t c) {
  if (c <= u'\r')
    return c == u'\n' || c == u'\r';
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
      if (maybe != 0)
        break;
      from += kBlock;
    }
    for (const qsizetype end = std::min(size, from + kBlock); from < end; ++from) {
      if (EndsLine(units[from]))
        return from;
    }
    if (from >= size)
      return size;
  }
}

// As QTextDocument::toPlainText gives the characters of a paragraph.
QString AsPlainText(QString text) {
  text.replace(QChar::LineSeparator, u'\n');
  text.replace(QChar::Nbsp, u' ');
  return text;
}

// Inserts text at the cursor, one paragraph per piece.
void InsertPieces(QTextCursor &cursor, QStringView text) {
  QTextBlockFormat lineFormat = cursor.blockFormat();
  lineFormat.clearProperty(kContinuesLine);
  QTextBlockFormat continuation = lineFormat;
  continuation.setProperty(kContinuesLine, true);
  ForEachTextPiece(text, LongTextBox::kBlockCharacters, [&](QStringView piece, PieceStart start) {
    if (start != PieceStart::First)
      cursor.insertBlock(start == PieceStart::Continuation ? continuation : lineFormat);
    if (!piece.isEmpty())
      cursor.insertText(piece.toString());
  });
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
        if (text[end - 1].isHighSurrogate())
          --end;
      }
      piece(text.sliced(at, end - at), start);
      start = PieceStart::Continuation;
      at = end;
    } while (at < lineEnd);
    if (lineEnd >= size)
      return;
    const bool crlf = units[lineEnd] == u'\r' && lineEnd + 1 < size && units[lineEnd + 1] == u'\n';
    lineStart = lineEnd + (crlf ? 2 : 1);
    start = PieceStart::LineBreak;
  }
}

LongTextBox::LongTextBox(QWidget *parent) : QPlainTextEdit(parent) {}

QString LongTextBox::toPlainText() const {
  // The box's own text has a line break before every paragraph; those before
  // a paragraph that goes on with a line are dropped. A document holds few
  // block formats, so each is looked at once.
  const QString withJoins = QPlainTextEdit::toPlainText();
  QHash<int, bool> continues;
  std::vector<qsizetype> joins;
  const QTextDocument *doc = document();
  for (QTextBlock block = doc->begin().next(); block.isValid(); block = block.next()) {
    const int format = block.blockFormatIndex();
    auto known = continues.constFind(format);
    if (known == continues.cend())
      known = continues.insert(format, ContinuesLine(block));
    if (*known)
      joins.push_back(block.position() - 1);
  }
  if (joins.empty())
    return withJoins;
  QString text;
  text.reserve(withJoins.size() - static_cast<qsizetype>(joins.size()));
  qsizetype from = 0;
  for (const qsizetype join : joins) {
    text += QStringView(withJoins).sliced(from, join - from);
    from = join + 1;
  }
  text += QStringView(withJoins).sliced(from);
  return text;
}

void LongTextBox::setPlainText(const QString &text) {
  if (text.size() <= kBlockCharacters) {
    QPlainTextEdit::setPlainText(text);
    return;
  }
  QPlainTextEdit::setPlainText(QString());
  QTextDocument *doc = document();
  // As the box's own: setting a text is not an edit that can be undone.
  const bool undo = doc->isUndoRedoEnabled();
  doc->setUndoRedoEnabled(false);
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  // The text goes in a megabyte at a time, a paragraph per piece, through one
  // buffer (a copy of the whole would cost as much again in fresh memory);
  // the paragraphs that go on with a line are marked afterwards.
  constexpr qsizetype kInsertCharacters = 1 << 20;
  QString paragraphs;
  paragraphs.reserve(kInsertCharacters + kBlockCharacters + 1);
  std::vector<int> continuations;
  int blockNumber = 0;
  ForEachTextPiece(text, kBlockCharacters, [&](QStringView piece, PieceStart start) {
    if (start != PieceStart::First) {
      paragraphs += QChar::ParagraphSeparator;
      ++blockNumber;
      if (start == PieceStart::Continuation)
        continuations.push_back(blockNumber);
    }
    paragraphs += piece;
    if (paragraphs.size() >= kInsertCharacters) {
      cursor.insertText(paragraphs);
      paragraphs.resize(0);
    }
  });
  cursor.insertText(paragraphs);
  for (const int number : continuations) {
    cursor.setPosition(doc->findBlockByNumber(number).position());
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(kContinuesLine, true);
    cursor.setBlockFormat(format);
  }
  cursor.endEditBlock();
  doc->setUndoRedoEnabled(undo);
  doc->setModified(false);
  moveCursor(QTextCursor::Start);
}

QString LongTextBox::TextBetween(int start, int end) const {
  QString text;
  for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
       block = block.next()) {
    if (block.position() > start && !ContinuesLine(block))
      text += u'\n';
    const int from = std::max(start, block.position());
    const int to = std::min(end, block.position() + block.length() - 1);
    if (to > from)
      text += QStringView(block.text()).sliced(from - block.position(), to - from);
  }
  return AsPlainText(std::move(text));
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
  InsertPieces(cursor, source->text());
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
  const QTextBlock block = document()->findBlock(cursor.selectionStart());
  // Qt's own line break copies the paragraph's format, and with it the mark
  // that the paragraph goes on with the line before: the typed break would
  // be lost from the text.
  if (event->matches(QKeySequence::InsertParagraphSeparator) && ContinuesLine(block)) {
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    QTextBlockFormat format = cursor.blockFormat();
    format.clearProperty(kContinuesLine);
    cursor.insertBlock(format);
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
  if (!cursor.hasSelection() &&
      ((backspace && cursor.atBlockStart() && ContinuesLine(cursor.block())) ||
       (del && cursor.atBlockEnd() && ContinuesLine(cursor.block().next())))) {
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
