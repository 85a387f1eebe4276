// SPDX-License-Identifier: MIT
// A plain-text box that stays quick with texts of any size. Qt lays out a
// paragraph as a whole, so one line of megabytes costs seconds (and minutes
// without a space in it) on every change. This box keeps a long line in
// several paragraphs of at most kBlockCharacters each, joined without a line
// break, so only the paragraphs on screen are laid out. What is set, pasted or
// typed comes back unchanged from toPlainText() and from a copy.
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
  /// The most characters of one line that one paragraph holds when the text
  /// is set or pasted; typing may add more.
  static constexpr qsizetype kBlockCharacters = 4096;

  explicit LongTextBox(QWidget *parent = nullptr);

  /// The text as set, pasted or typed: the cuts of long lines are not in it.
  /// (QPlainTextEdit's own, through a base pointer, has a line break at each.)
  QString toPlainText() const;
  /// Replaces the text, as QPlainTextEdit::setPlainText does.
  void setPlainText(const QString &text);

protected:
  QMimeData *createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData *source) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  QString TextBetween(int start, int end) const;
};

} // namespace forms
