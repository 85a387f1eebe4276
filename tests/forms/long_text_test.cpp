// SPDX-License-Identifier: MIT
// Texts of any size in a text box and in a label: the box keeps long lines in
// bounded paragraphs and lays out only what it shows, and gives back exactly
// the text set, pasted, typed or copied; a label shows a bounded, marked
// beginning of a long text.
#include "platform/forms/bounded_text.h"
#include "platform/forms/long_text_box.h"

#include <QApplication>
#include <QClipboard>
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
  while (text.size() < size)
    text += pattern;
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
  for (const PieceCase &c : cases)
    EXPECT_EQ(Pieces(c.text, 8), c.pieces) << c.name;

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
    box.resize(300, 61);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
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
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
      ++blocks.count;
      blocks.longest = std::max(blocks.longest, b.length() - 1);
      if (b.layout() && b.layout()->lineCount() > 0)
        ++blocks.laidOut;
    }
    return blocks;
  }

  forms::LongTextBox box;
};

TEST_F(LongTextBoxTest,
       SixteenMegabytesWithAndWithoutSpacesComeBackWholeAndOnlyWhatIsShownIsLaidOut) {
  const QString shapes[] = {QStringLiteral("x"), QStringLiteral("Shared memory text, read. "),
                            QStringLiteral("line one\r\nline two is longer\n")};
  for (const QString &pattern : shapes) {
    const QString text = Repeated(pattern, 16 * 1024 * 1024);
    box.setPlainText(text);
    box.repaint();
    const Blocks blocks = CountBlocks();
    EXPECT_LE(blocks.longest, kBlock) << pattern.toStdString();
    EXPECT_LT(blocks.laidOut, 16) << pattern.toStdString();
    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(box.toPlainText() == expected) << pattern.toStdString();
  }
}

TEST_F(LongTextBoxTest, APastedTextIsKeptWholeAndUndoRedoAndCopyGiveItBackExactly) {
  box.setPlainText(QStringLiteral("before after"));
  QTextCursor cursor = box.textCursor();
  cursor.setPosition(7);
  box.setTextCursor(cursor);
  const QString pasted =
      Repeated(QStringLiteral("abc"), 3 * kBlock + 17) + QStringLiteral("\nend ");
  QApplication::clipboard()->setText(pasted);
  box.paste();
  const QString whole = QStringLiteral("before ") + pasted + QStringLiteral("after");
  EXPECT_TRUE(box.toPlainText() == whole);
  EXPECT_LE(CountBlocks().longest, kBlock + 7);

  box.selectAll();
  box.copy();
  EXPECT_TRUE(QApplication::clipboard()->text() == whole);
  // A selection that starts and ends inside long lines, across two cuts.
  cursor.setPosition(10);
  cursor.setPosition(10 + 2 * kBlock + 5, QTextCursor::KeepAnchor);
  box.setTextCursor(cursor);
  box.copy();
  EXPECT_TRUE(QApplication::clipboard()->text() == whole.mid(10, 2 * kBlock + 3));

  box.undo();
  EXPECT_EQ(box.toPlainText(), QStringLiteral("before after"));
  box.redo();
  EXPECT_TRUE(box.toPlainText() == whole);
}

TEST_F(LongTextBoxTest, EnterBackspaceAndDeleteAtACutEditTheLineTheUserSees) {
  const QString text = Repeated(QStringLiteral("x"), 2 * kBlock);
  box.setPlainText(text);
  ASSERT_EQ(CountBlocks().count, 2);
  box.setFocus();
  QTextCursor cursor = box.textCursor();

  // Enter inside the continued paragraph is a line break of the text.
  cursor.setPosition(kBlock + 1 + 10);
  box.setTextCursor(cursor);
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_TRUE(box.toPlainText() == Repeated("x", kBlock + 10) + "\n" + Repeated("x", kBlock - 10));

  // Backspace at a cut takes the character before it; Delete at the end of
  // the paragraph before a cut takes the character after it.
  box.setPlainText(Repeated(QStringLiteral("ab"), 2 * kBlock));
  cursor = box.textCursor();
  cursor.setPosition(kBlock + 1);
  box.setTextCursor(cursor);
  QTest::keyClick(&box, Qt::Key_Backspace);
  QString expected = Repeated(QStringLiteral("ab"), 2 * kBlock);
  expected.remove(kBlock - 1, 1);
  EXPECT_TRUE(box.toPlainText() == expected);

  box.setPlainText(Repeated(QStringLiteral("ab"), 2 * kBlock));
  cursor = box.textCursor();
  cursor.setPosition(kBlock);
  box.setTextCursor(cursor);
  QTest::keyClick(&box, Qt::Key_Delete);
  expected = Repeated(QStringLiteral("ab"), 2 * kBlock);
  expected.remove(kBlock, 1);
  EXPECT_TRUE(box.toPlainText() == expected);
}

TEST(BoundedLabelText, AShortTextIsShownAsItIsALongOneIsCutWithAMark) {
  EXPECT_EQ(forms::BoundedLabelText(QStringLiteral("Successfully wrote to memory-mapped file.")),
            QStringLiteral("Successfully wrote to memory-mapped file."));
  const QString exact = Repeated(QStringLiteral("y"), forms::kLabelCharacters);
  EXPECT_EQ(forms::BoundedLabelText(exact), exact);

  const QString long_text = Repeated(QStringLiteral("z"), 16 * 1024 * 1024 + 2);
  EXPECT_EQ(forms::BoundedLabelText(long_text),
            Repeated(QStringLiteral("z"), forms::kLabelCharacters) +
                QStringLiteral(" [... cut: 1024 of 16777218 characters shown]"));

  const QString pair = QString::fromUcs4(U"\U0001F600");
  const QString split = QStringLiteral("abc") + pair + QStringLiteral("def");
  EXPECT_EQ(forms::BoundedLabelText(split, 4),
            QStringLiteral("abc [... cut: 3 of 8 characters shown]"));
}

} // namespace
