// SPDX-License-Identifier: MIT
// The long-text box as screen readers see it: its text as toPlainText() gives
// it (no break at the cut of a long line, every line break of the kind it
// was), and every offset, the caret's and a selection's, counted in that text
// and not in Qt's document, whose paragraph boundaries and line separators
// stand for zero, one or two characters of it.
#pragma once

namespace forms {

/// Installs, once, the accessible interface of every LongTextBox and the
/// translation of the text and caret events that Qt sends for it.
void ExposeLongTextBoxes();

} // namespace forms
