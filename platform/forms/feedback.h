// SPDX-License-Identifier: MIT
// Feedback without words: the short beep of a refused key, and the screen-wide
// mouse pointer (the hourglass while a window is busy).
#pragma once

namespace forms {

/// Sounds the platform's short beep (and counts it for an installed test seam).
void Beep();

/// The screen-wide mouse pointers, by their conventional numbers.
enum class MousePointer : int {
  Default = 0,
  Hourglass = 11,
};

/// Sets the pointer that the whole application shows; Default restores the
/// pointer of each widget.
void SetScreenMousePointer(MousePointer pointer);

/// The pointer last set with SetScreenMousePointer.
MousePointer ScreenMousePointer();

} // namespace forms
