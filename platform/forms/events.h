// SPDX-License-Identifier: MIT
// The two event-loop operations the windows ask for by name: paint one control
// now, before a possibly slow next step, and let pending events run once.
#pragma once

class QWidget;

namespace forms {

/// Paints the widget at once, without waiting for the event loop.
void RepaintNow(QWidget *widget);

/// Lets every pending event run once, then returns.
void YieldOnce();

} // namespace forms
