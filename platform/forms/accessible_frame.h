// SPDX-License-Identifier: MIT
// The main windows as screen readers expect a program's window: of the role
// of a frame, named by its caption. A plain top-level widget is otherwise
// exposed as a filler, which screen readers skip when they list windows.
#pragma once

class QWidget;

namespace forms {

/// Exposes the top-level window as a frame. Call it before anything asks for
/// the window's accessible interface (that is made once and kept).
void ExposeAsFrame(QWidget *window);

} // namespace forms
