// SPDX-License-Identifier: MIT
// The keys a desktop user expects on a form: Return and Enter press the
// focused button as Space does, and Tab enters a group of option buttons at
// the selected one (the arrow keys move within the group).
#pragma once

#include <QAbstractButton>
#include <span>

namespace forms {

/// Return and Enter, pressed on the button while it has focus, click it once
/// (a held key does not click again). A disabled button takes no click.
void PressOnReturn(QAbstractButton *button);

/// Tab and Shift+Tab stop at the group's selected option only, whichever it
/// is; the others still take focus from a click or the arrow keys.
void TabToSelectedOption(std::span<QAbstractButton *const> options);

} // namespace forms
