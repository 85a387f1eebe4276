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
  if (kind == TextBreak::Lf) {
    format.clearProperty(kBreakBefore);
  } else {
    format.setProperty(kBreakBefore, static_cast<int>(kind));
  }
  return format;
}

TextBreak BreakBeforeBlock(const QTextBlock &block) {
  const QTextBlockFormat format = block.blockFormat();
  if (!format.hasProperty(kBreakBefore)) {
    return TextBreak::Lf;
  }
  return static_cast<TextBreak>(format.intProperty(kBreakBefore));
}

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

void ForEachTextSpan(const QTextDocument &document, int start, int end, const TextSpan &span) {
  for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() <= end;
       block = block.next()) {
    const int blockStart = block.position();
    if (blockStart > start && !span(blockStart - 1, 1, BreakText(BreakBeforeBlock(block)))) {
      return;
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int from = std::max(start, fragment.position());
      const int to = std::min(end, fragment.position() + fragment.length());
      if (to <= from) {
        continue;
      }
      const QString text = fragment.text();
      const QStringView chars = QStringView(text).sliced(from - fragment.position(), to - from);
      const std::optional<TextBreak> kind = SeparatorKind(fragment.charFormat());
      qsizetype at = 0;
      if (kind) {
        for (qsizetype separator = chars.indexOf(QChar::LineSeparator); separator >= 0;
             separator = chars.indexOf(QChar::LineSeparator, at)) {
          if (separator > at &&
              !span(from + static_cast<int>(at), static_cast<int>(separator - at),
                    chars.sliced(at, separator - at))) {
            return;
          }
          if (!span(from + static_cast<int>(separator), 1, BreakText(*kind))) {
            return;
          }
          at = separator + 1;
        }
      }
      if (at < chars.size() && !span(from + static_cast<int>(at),
                                     static_cast<int>(chars.size() - at), chars.sliced(at))) {
        return;
      }
    }
  }
}

} // namespace forms
