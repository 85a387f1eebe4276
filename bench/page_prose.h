// SPDX-License-Identifier: MIT
// The prose of every page the conversion benchmarks time: a sample sentence
// for each text, repeated to the length wanted.
#pragma once

#include "platform/kernel32/kernel32.h"

#include <cstddef>
#include <string>

namespace bench {

struct PageProse {
  const char *name;
  kernel32::UINT page;
  const char16_t *sample;
};

inline constexpr PageProse kPageProse[] = {
    {"ascii", 1252, u"The quick brown fox jumps over the lazy dog, 0123456789. "},
    {"french", 1252,
     u"L'été à Noël, où les élèves français préfèrent le café crème et la crêpe brûlée. "},
    {"german", 1252,
     u"Größere Änderungen über die Straße führen zu übermäßigem Ärger; „Bäume blühen schön“. "},
    {"russian", 1251,
     u"Съешь же ещё этих мягких французских булок, да выпей чаю. В чащах юга жил бы цитрус? "},
    {"czech", 1250, u"Příliš žluťoučký kůň úpěl ďábelské ódy; „Dobrý den“, řekl Jiří. "},
    {"greek", 1253, u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία, «Καλημέρα», είπε ο Γιώργος. "},
    {"arabic", 1256, u"نص حكيم له سر قاطع وذو شأن عظيم، مكتوب على ثوب أخضر ومغلف بجلد أزرق. "},
};

// The sample repeated to length characters.
inline std::u16string PageText(const PageProse &prose, std::size_t length) {
  const std::u16string sample = prose.sample;
  std::u16string text(length, u' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    { text[i] = sample[i % sample.size()]; }
  }
  return text;
}

} // namespace bench
