// SPDX-License-Identifier: MIT
// What the reader's text box shows of a text read from the mapping.
#pragma once

#include <string>

namespace reader {

/// Turns the text read into what the text box shows, in place (a text may be
/// as large as the view): between double quotes, with a space for each NUL,
/// which would end the text in a text box. Line breaks, written as CR LF, show
/// as line breaks (the CR is dropped); a lone CR stays.
void MakeDisplayText(std::u16string &text);

} // namespace reader
