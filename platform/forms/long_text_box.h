// SPDX-License-Identifier: MIT
// A plain-text box that stays quick with texts of any size and shape. Qt lays
// out a paragraph as a whole, so one line of megabytes costs seconds (and
// minutes without a space in it) on every change, and its document spends
// two to three microseconds on every paragraph, so a megabyte of empty lines
// costs seconds too. This box keeps a text in paragraphs of at
// most about kBlockCharacters each: a long line is cut into several
// paragraphs joined without a line break, and consecutive short lines share
// one paragraph, joined by line separators (U+2028, which Qt shows as a line
// break inside a paragraph). Only the paragraphs on screen are laid out.
//
// What is set, pasted or typed comes back unchanged from toPlainText(), from
// a copy and from the accessible text, line breaks of every kind (CR LF, LF,
// CR, U+2029) and the text's own U+2028 included. Each line separator that
// stands for a break of the text carries that break's kind in its character
// format (one format for a whole run of text, so a text whose breaks are all
// of one kind is one run); a U+2028 without it is the text's own character.
// Character formats travel with the characters through editing, undo and
// redo, which positions kept beside the document would not.
#pragma once

#include <QPlainTextEdit>
#include <QStringView>
#include <functional>

namespace forms {

/// How a piece of a text begins: the text's start, after a line break of the
/// text, or where a long line was cut into the next paragraph.
enum class PieceStart { First, LineBreak, Continuation };

/// Cuts text into pieces without line breaks ("\r\n", "\r", "\n" and U+2029
/// each end a line, as in a plain-text box) and lines longer than
/// blockCharacters into pieces of at most that many characters, preferring a
/// cut just after a space near the end and never inside a surrogate pair.
/// Calls piece() for each, in order; an empty line is one empty piece.
void ForEachTextPiece(QStringView text, qsizetype blockCharacters,
                      const std::function<void(QStringView, PieceStart)> &piece);

/// A QPlainTextEdit for long texts; see the comment at the top.
class LongTextBox : public QPlainTextEdit {
  Q_OBJECT
public:
  /// The most characters that one paragraph holds when a text is set or
  /// pasted; typing may add more.
  static constexpr qsizetype kBlockCharacters = 4096;

  explicit LongTextBox(QWidget *parent = nullptr);

  /// The text as set, pasted or typed: the cuts of long lines are not in it
  /// and every line break is of the kind it was. (QPlainTextEdit's own,
  /// through a base pointer, has a line feed at each cut and each break.)
  QString toPlainText() const;
  /// Replaces the text, as QPlainTextEdit::setPlainText does.
  void setPlainText(const QString &text);

  /// Where a document position (as QTextCursor counts) falls in the text
  /// that toPlainText() gives.
  qsizetype TextOffset(int position) const;
  /// The document position of an offset into toPlainText(); an offset inside
  /// a CR LF gives the position of the break.
  int DocumentPosition(qsizetype offset) const;
  /// The characters from..to of toPlainText(), without making all of it.
  QString TextBetweenOffsets(qsizetype from, qsizetype to) const;
  /// Inserts text at the cursor as a paste would, kept in bounded paragraphs.
  void InsertText(QTextCursor &cursor, QStringView text);

protected:
  QMimeData *createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData *source) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QString TextBetween(int start, int end) const;
};

} // namespace forms
