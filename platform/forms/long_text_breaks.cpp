// SPDX-License-Identifier: MIT
#include "platform/forms/long_text_breaks.h"

#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>

namespace forms {
namespace {

// On a block format: the break before the paragraph. On a character format:
// the break that the run's line separators stand for.
constexpr int kBreakBefore = QTextFormat::UserProperty + 1;
constexpr int kSeparatorBreak = QTextFormat::UserProperty + 2;

} // namespace

QStringView BreakText(TextBreak kind) {
  switch (kind) {
  case TextBreak::Cut:
    return {};
  case TextBreak::Lf:
    return u"\n";
  case TextBreak::CrLf:
    return u"\r\n";
  case TextBreak::Cr:
    return u"\r";
  case TextBreak::ParagraphSeparator:
    return u"\u2029";
  case TextBreak::FrameStart:
    return u"\uFDD0";
  case TextBreak::FrameEnd:
    return u"\uFDD1";
  }
  return u"\n";
}

// Looks back from at, so at must be at least 1. In "a\r\nb", at = 3 sees the line feed and then
// the CR before it, giving CrLf; at = 2, between the two, would give Cr. The test at >= 2 keeps
// the second look inside the text when a lone line feed opens it.
TextBreak BreakBefore(QStringView text, qsizetype at) {
  switch (text[at - 1].unicode()) {
  case u'\n':
    return at >= 2 && text[at - 2] == u'\r' ? TextBreak::CrLf : TextBreak::Lf;
  case u'\r':
    return TextBreak::Cr;
  case 0x2029:
    return TextBreak::ParagraphSeparator;
  case 0xFDD0:
    return TextBreak::FrameStart;
  case 0xFDD1:
    return TextBreak::FrameEnd;
  default:
    return TextBreak::Lf;
  }
}

QTextBlockFormat BlockAfter(QTextBlockFormat format, TextBreak kind) {
  // A line feed is stored as the absence of the property. Callers pass in formats copied from
  // other paragraphs, so an old mark such as Cut has to be cleared here or the new paragraph would
  // inherit it.
  if (kind == TextBreak::Lf) {
    format.clearProperty(kBreakBefore);
  } else {
    format.setProperty(kBreakBefore, static_cast<int>(kind));
  }
  return format;
}

TextBreak BreakBeforeBlock(const QTextBlock &block) {
  const QTextBlockFormat format = block.blockFormat();
  // Presence is tested first because intProperty() gives 0 for a missing property, and 0 is Cut:
  // an unmarked paragraph would lose its line break.
  if (!format.hasProperty(kBreakBefore)) {
    return TextBreak::Lf;
  }
  return static_cast<TextBreak>(format.intProperty(kBreakBefore));
}

// Unlike a block format, a character format stores Lf explicitly, since here no mark means that a
// U+2028 belongs to the text itself.
QTextCharFormat SeparatorsAs(QTextCharFormat format, std::optional<TextBreak> kind) {
  if (kind) {
    format.setProperty(kSeparatorBreak, static_cast<int>(*kind));
  } else {
    format.clearProperty(kSeparatorBreak);
  }
  return format;
}

std::optional<TextBreak> SeparatorKind(const QTextFormat &format) {
  if (!format.hasProperty(kSeparatorBreak)) {
    return std::nullopt;
  }
  return static_cast<TextBreak>(format.intProperty(kSeparatorBreak));
}

qsizetype TextLengthOf(const TextSpan &span) {
  // A boundary's chars already are the text of its break, so a CR LF boundary counts 2 and a cut
  // 0, though each takes one document position. In a run only CR LF adds length: four characters,
  // two of them separators, stand for six.
  if (span.boundary || span.separators != TextBreak::CrLf) {
    return span.chars.size();
  }
  return span.chars.size() + span.chars.count(QChar::LineSeparator);
}

void AppendTextOf(QString &text, const TextSpan &span, int count) {
  if (span.boundary) {
    if (count > 0) {
      text += span.chars;
    }
    return;
  }
  const QStringView chars = span.chars.first(std::min<qsizetype>(count, span.chars.size()));
  const QStringView breakText = span.separators ? BreakText(*span.separators) : QStringView();
  if (breakText.size() == 2) {
    // CR LF: each separator becomes two characters, written in place.
    const qsizetype from = text.size();
    text.resize(from + chars.size() + chars.count(QChar::LineSeparator));
    // The pointer is taken after the resize, which may move the buffer.
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + from;
    for (const QChar c : chars) {
      if (c == QChar::LineSeparator) {
        *out++ = breakText[0].unicode();
        *out++ = breakText[1].unicode();
      } else {
        *out++ = c.unicode();
      }
    }
    return;
  }
  // Empty for an unmarked run, whose U+2028 characters are copied as they are.
  if (breakText.isEmpty()) {
    text += chars;
    return;
  }
  // A break of one character: the run is copied whole and its separators
  // changed in place, a pass the compiler does in vector registers.
  const qsizetype from = text.size();
  text += chars;
  char16_t *const units = reinterpret_cast<char16_t *>(text.data()) + from;
  const char16_t replacement = breakText[0].unicode();
  for (qsizetype i = 0; i < chars.size(); ++i) {
    units[i] = units[i] == QChar::LineSeparator ? replacement : units[i];
  }
}

void ForEachTextSpan(const QTextDocument &document, int start, int end,
                     const std::function<bool(const TextSpan &)> &span) {
  // The range is half open. With paragraphs "ab" and "c", the boundary is position 2 and "c" is 3:
  // an end of 3 includes the boundary but not "c", and an end of 2 stops before the second block.
  // The block that holds start gets no boundary, as that lies before the range.
  for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() <= end;
       block = block.next()) {
    const int blockStart = block.position();
    if (blockStart > start &&
        !span({blockStart - 1, 1, BreakText(BreakBeforeBlock(block)), std::nullopt, true})) {
      return;
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int position = fragment.position();
      const int from = std::max(start, position);
      const int to = std::min(end, position + fragment.length());
      if (to <= from) {
        continue;
      }
      // The span's chars point into this local string, so a callback must copy what it wants to
      // keep after it returns.
      const QString text = fragment.text();
      if (!span({from, to - from, QStringView(text).sliced(from - position, to - from),
                 SeparatorKind(fragment.charFormat()), false})) {
        return;
      }
    }
  }
}

} // namespace forms
