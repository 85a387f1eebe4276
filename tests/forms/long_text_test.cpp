// SPDX-License-Identifier: MIT
// Texts of any size in a text box and in a label: the box keeps long lines in
// bounded paragraphs and lays out only what it shows, and gives back exactly
// the text set, pasted, typed or copied; a label shows a bounded, marked
// beginning of a long text.
#include "platform/forms/bounded_text.h"
#include "platform/forms/long_text_box.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using forms::PieceStart;

constexpr qsizetype kBlock = forms::LongTextBox::kBlockCharacters;

QString Repeated(const QString &pattern, qsizetype size) {
  QString text;
  text.reserve(size);
  while (text.size() < size) {
    text += pattern;
  }
  text.truncate(size);
  return text;
}

// "F", "L" or "C" for how each piece starts, then its text.
std::vector<std::string> Pieces(const QString &text, qsizetype block) {
  std::vector<std::string> pieces;
  forms::ForEachTextPiece(text, block, [&](QStringView piece, PieceStart start) {
    const char mark = start == PieceStart::First ? 'F' : start == PieceStart::LineBreak ? 'L' : 'C';
    pieces.push_back(mark + piece.toString().toStdString());
  });
  return pieces;
}

struct PieceCase {
  const char *name;
  QString text;
  std::vector<std::string> pieces;
};

// g++ 12 reports a false -Wrestrict in the char_traits copy that "F" + a
// std::string inlines, in optimised builds (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(TextPieces, LinesAndLongLinesAreCutAsAPlainTextBoxWouldShowThem) {
  const PieceCase cases[] = {
      {"empty", "", {"F"}},
      {"short", "abc", {"Fabc"}},
      {"line breaks of three kinds", "a\r\nb\rc\nd", {"Fa", "Lb", "Lc", "Ld"}},
      {"empty lines", "\n\n", {"F", "L", "L"}},
      {"exactly one block", "abcdefgh", {"Fabcdefgh"}},
      {"one more than a block, no space", "abcdefghi", {"Fabcdefgh", "Ci"}},
      {"cut just after a late space", "abcdef ghijk", {"Fabcdef ", "Cghijk"}},
      {"an early space is not used", "a bcdefghijk", {"Fa bcdefg", "Chijk"}},
      {"a long line after a break", "x\nabcdefghijkl", {"Fx", "Labcdefgh", "Cijkl"}},
  };
  for (const PieceCase &c : cases) {
    EXPECT_EQ(Pieces(c.text, 8), c.pieces) << c.name;
  }

  // Line ends are found wherever they fall in a long line, among characters
  // on both sides of the range that can end a line (CJK and U+2028 do not).
  const QString line = Repeated(QStringLiteral("ab\u4E2D\u2028c\u00E9 "), 130);
  for (const QChar end : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator)}) {
    for (const qsizetype at : {0, 1, 31, 32, 33, 63, 64, 65, 100, 129}) {
      const QString text = line.left(at) + end + line.mid(at);
      EXPECT_EQ(Pieces(text, 1000), (std::vector<std::string>{"F" + line.left(at).toStdString(),
                                                              "L" + line.mid(at).toStdString()}))
          << "line end " << int(end.unicode()) << " at " << at;
    }
  }

  // A cut never falls between the two halves of a surrogate pair.
  const QString pair = QString::fromUcs4(U"\U0001F600");
  const QString text = QStringLiteral("abcdefg") + pair + QStringLiteral("h");
  EXPECT_EQ(Pieces(text, 8), (std::vector<std::string>{
                                 "Fabcdefg", "C" + (pair + QStringLiteral("h")).toStdString()}));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

class LongTextBoxTest : public testing::Test {
protected:
  void SetUp() override {
    box_.resize(300, 61);
    box_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box_));
  }

  // How many paragraphs the box holds, the longest, and how many have been
  // laid out.
  struct Blocks {
    int count = 0;
    int longest = 0;
    int laidOut = 0;
  };
  Blocks CountBlocks() const {
    Blocks blocks;
    for (QTextBlock b = box_.document()->begin(); b.isValid(); b = b.next()) {
      ++blocks.count;
      blocks.longest = std::max(blocks.longest, b.length() - 1);
      if (b.layout() && b.layout()->lineCount() > 0) {
        ++blocks.laidOut;
      }
    }
    return blocks;
  }

  forms::LongTextBox box_;
};

TEST_F(LongTextBoxTest,
       SixteenMegabytesWithAndWithoutSpacesComeBackWholeAndOnlyWhatIsShownIsLaidOut) {
  const QString shapes[] = {QStringLiteral("x"), QStringLiteral("Shared memory text, read. "),
                            QStringLiteral("line one\r\nline two is longer\n")};
  for (const QString &pattern : shapes) {
    const QString text = Repeated(pattern, 16 * 1024 * 1024);
    box_.setPlainText(text);
    box_.repaint();
    const Blocks blocks = CountBlocks();
    EXPECT_LE(blocks.longest, kBlock) << pattern.toStdString();
    EXPECT_LT(blocks.laidOut, 16) << pattern.toStdString();
    EXPECT_TRUE(box_.toPlainText() == text) << pattern.toStdString();
  }
}

// What the box shows, copies and gives a screen reader, for texts of every
// shape: exactly what was set, in paragraphs that stay few and short
// whatever the lines are like.
TEST_F(LongTextBoxTest, TextsOfEveryShapeAreShownCopiedAndReadAsWritten) {
  const struct {
    const char *name;
    QString pattern;
    bool oneLine; // cut into paragraphs when long
  } shapes[] = {
      {"CR LF only", QStringLiteral("\r\n"), false},
      {"short lines", QStringLiteral("a short line\n"), false},
      {"one long line", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), true},
      {"NULs", QString::fromUtf16(u"a\0\0b\0 \0", 7), true},
      {"prose", QStringLiteral("Shared memory text, read by the reader. "), true},
      {"its own line separators", QStringLiteral("one\u2028two\nthree\u2028\u2028\r\n\u2028"),
       false},
      {"mixed CR, LF and CR LF", QStringLiteral("a\rb\nc\r\nd\r\r\n\n\r\u2029e\u00A0"), false},
      {"every break once", QStringLiteral("\nx\ry\r\nz\u2029\u2028\r"), false},
      {"empty lines of every kind",
       QStringLiteral("\n\n\n\r\r\r\u2029\u2029\r\n\r\n\u2028\u2028x\r\r\n\r"), false},
  };
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box_);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->textInterface(), nullptr);
  QAccessibleTextInterface *reader = accessible->textInterface();
  const auto check = [&](const char *name, const QString &text, bool oneLine) {
    SCOPED_TRACE(std::string(name) + ", " + std::to_string(text.size()) + " characters");
    box_.setPlainText(text);
    EXPECT_TRUE(box_.toPlainText() == text);
    box_.selectAll();
    box_.copy();
    EXPECT_TRUE(QApplication::clipboard()->text() == text);
    EXPECT_TRUE(accessible->text(QAccessible::Value) == text);
    ASSERT_EQ(reader->characterCount(), text.size());
    EXPECT_TRUE(reader->text(0, reader->characterCount()) == text);

    // A piece from the middle, selected and copied by offsets of the text.
    qsizetype from = text.size() / 3;
    qsizetype to = text.size() * 2 / 3;
    for (qsizetype *at : {&from, &to}) {
      if (*at > 0 && text[*at - 1] == u'\r' && text[*at] == u'\n') {
        ++*at;
      }
    }
    reader->setSelection(0, static_cast<int>(from), static_cast<int>(to));
    int start = -1;
    int end = -1;
    reader->selection(0, &start, &end);
    EXPECT_EQ(start, from);
    EXPECT_EQ(end, to);
    box_.copy();
    if (to > from) {
      EXPECT_TRUE(QApplication::clipboard()->text() == text.mid(from, to - from));
    }
    EXPECT_TRUE(reader->text(static_cast<int>(from), static_cast<int>(to)) ==
                text.mid(from, to - from));

    // Few paragraphs, none long: two in a row hold more than a paragraph's
    // worth, so there are at most two for every kBlock characters.
    const Blocks blocks = CountBlocks();
    EXPECT_LE(blocks.longest, kBlock);
    EXPECT_LE(blocks.count, 2 * text.size() / kBlock + 2);

    // On screen every line break of the text, and its own line separators,
    // are line breaks (as Qt's own plain text gives them), and nothing else
    // is, where no line is long enough to be cut.
    if (text.size() <= kBlock || !oneLine) {
      QString shown = text;
      shown.replace(QRegularExpression(QStringLiteral("\r\n|[\r\u2028\u2029]")),
                    QStringLiteral("\n"));
      shown.replace(QChar::Nbsp, u' ');
      EXPECT_TRUE(box_.QPlainTextEdit::toPlainText() == shown);
    }
  };
  check("empty", QString(), true);
  for (const auto &shape : shapes) {
    check(shape.name, shape.pattern, shape.oneLine);
    check(shape.name, Repeated(shape.pattern, 256 * 1024 + 3), shape.oneLine);
  }
}

TEST_F(LongTextBoxTest, TypedLineBreaksAreLineFeedsAndPastedOnesKeepTheirKind) {
  box_.setFocus();
  QApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc"));
  box_.paste();
  QTest::keyClick(&box_, Qt::Key_Return);
  QTest::keyClick(&box_, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(&box_, QStringLiteral("d"));
  const QString typed = QStringLiteral("a\r\nb\rc\n\nd");
  EXPECT_TRUE(box_.toPlainText() == typed);

  // Enter in a paragraph after a CR LF, pasted where a CR was: the kinds
  // stay with the breaks through the edit, its undo and its redo.
  QTextCursor cursor = box_.textCursor();
  cursor.setPosition(3);
  box_.setTextCursor(cursor);
  QTest::keyClick(&box_, Qt::Key_Return);
  EXPECT_TRUE(box_.toPlainText() == QStringLiteral("a\r\nb\n\rc\n\nd"));
  box_.undo();
  EXPECT_TRUE(box_.toPlainText() == typed);
  box_.redo();
  EXPECT_TRUE(box_.toPlainText() == QStringLiteral("a\r\nb\n\rc\n\nd"));
}

// A screen reader's caret and the characters it finds on screen are counted
// in the text, whose CR LF is two characters where the box holds one.
TEST_F(LongTextBoxTest, AScreenReaderFindsEachCharacterWhereItIsShown) {
  const QString text = QStringLiteral("ab\r\ncd\re\nf\u2028g");
  box_.setPlainText(text);
  QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&box_)->textInterface();
  ASSERT_NE(reader, nullptr);
  for (const int offset : {0, 1, 4, 5, 7, 9, 11, 12}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    reader->setCursorPosition(offset);
    EXPECT_EQ(reader->cursorPosition(), offset);
    const QRect rect = reader->characterRect(offset);
    EXPECT_EQ(reader->offsetAtPoint(rect.topLeft() + QPoint(1, rect.height() / 2)), offset);
    EXPECT_EQ(reader->text(offset, offset + 1), text.mid(offset, 1));
  }
  // The caret inside a CR LF stands before the break.
  reader->setCursorPosition(3);
  EXPECT_EQ(reader->cursorPosition(), 2);
}

TEST_F(LongTextBoxTest, APastedTextIsKeptWholeAndUndoRedoAndCopyGiveItBackExactly) {
  box_.setPlainText(QStringLiteral("before after"));
  QTextCursor cursor = box_.textCursor();
  cursor.setPosition(7);
  box_.setTextCursor(cursor);
  const QString pasted =
      Repeated(QStringLiteral("abc"), 3 * kBlock + 17) + QStringLiteral("\nend ");
  QApplication::clipboard()->setText(pasted);
  box_.paste();
  const QString whole = QStringLiteral("before ") + pasted + QStringLiteral("after");
  EXPECT_TRUE(box_.toPlainText() == whole);
  EXPECT_LE(CountBlocks().longest, kBlock + 7);

  box_.selectAll();
  box_.copy();
  EXPECT_TRUE(QApplication::clipboard()->text() == whole);
  // A selection that starts and ends inside long lines, across two cuts.
  cursor.setPosition(10);
  cursor.setPosition(10 + 2 * kBlock + 5, QTextCursor::KeepAnchor);
  box_.setTextCursor(cursor);
  box_.copy();
  EXPECT_TRUE(QApplication::clipboard()->text() == whole.mid(10, 2 * kBlock + 3));

  box_.undo();
  EXPECT_EQ(box_.toPlainText(), QStringLiteral("before after"));
  box_.redo();
  EXPECT_TRUE(box_.toPlainText() == whole);
}

TEST_F(LongTextBoxTest, EnterBackspaceAndDeleteAtACutEditTheLineTheUserSees) {
  const QString text = Repeated(QStringLiteral("x"), 2 * kBlock);
  box_.setPlainText(text);
  ASSERT_EQ(CountBlocks().count, 2);
  box_.setFocus();
  QTextCursor cursor = box_.textCursor();

  // Enter inside the continued paragraph is a line break of the text.
  cursor.setPosition(kBlock + 1 + 10);
  box_.setTextCursor(cursor);
  QTest::keyClick(&box_, Qt::Key_Return);
  EXPECT_TRUE(box_.toPlainText() == Repeated("x", kBlock + 10) + "\n" + Repeated("x", kBlock - 10));

  // Backspace at a cut takes the character before it; Delete at the end of
  // the paragraph before a cut takes the character after it.
  box_.setPlainText(Repeated(QStringLiteral("ab"), 2 * kBlock));
  cursor = box_.textCursor();
  cursor.setPosition(kBlock + 1);
  box_.setTextCursor(cursor);
  QTest::keyClick(&box_, Qt::Key_Backspace);
  QString expected = Repeated(QStringLiteral("ab"), 2 * kBlock);
  expected.remove(kBlock - 1, 1);
  EXPECT_TRUE(box_.toPlainText() == expected);

  box_.setPlainText(Repeated(QStringLiteral("ab"), 2 * kBlock));
  cursor = box_.textCursor();
  cursor.setPosition(kBlock);
  box_.setTextCursor(cursor);
  QTest::keyClick(&box_, Qt::Key_Delete);
  expected = Repeated(QStringLiteral("ab"), 2 * kBlock);
  expected.remove(kBlock, 1);
  EXPECT_TRUE(box_.toPlainText() == expected);
}

TEST(BoundedLabelText, AShortTextIsShownAsItIsALongOneIsCutWithAMark) {
  EXPECT_EQ(forms::BoundedLabelText(QStringLiteral("Successfully wrote to memory-mapped file.")),
            QStringLiteral("Successfully wrote to memory-mapped file."));
  const QString exact = Repeated(QStringLiteral("y"), forms::kLabelCharacters);
  EXPECT_EQ(forms::BoundedLabelText(exact), exact);

  const QString longText = Repeated(QStringLiteral("z"), 16 * 1024 * 1024 + 2);
  EXPECT_EQ(forms::BoundedLabelText(longText),
            Repeated(QStringLiteral("z"), forms::kLabelCharacters) +
                QStringLiteral(" [... cut: 1024 of 16777218 characters shown]"));

  const QString pair = QString::fromUcs4(U"\U0001F600");
  const QString split = QStringLiteral("abc") + pair + QStringLiteral("def");
  EXPECT_EQ(forms::BoundedLabelText(split, 4),
            QStringLiteral("abc [... cut: 3 of 8 characters shown]"));
}

} // namespace
