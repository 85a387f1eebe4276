// SPDX-License-Identifier: MIT
#include "platform/forms/feedback.h"

#include "platform/forms/test_seam.h"

#include <QApplication>
#include <QCursor>

namespace forms {
namespace {
// Beeps and sets the application's override cursor, noting both in the test seam when one is
// installed. The variable current holds the last pointer set, so a repeated request returns early
// and is not noted.
MousePointer current = MousePointer::Default;
} // namespace

void Beep() {
  if (TestSeam *seam = TestSeam::Installed()) {
    ++seam->beeps;
  }
  QApplication::beep();
}

void SetScreenMousePointer(MousePointer pointer) {
  if (pointer == current) {
    return;
  }
  if (pointer == MousePointer::Default) {
    // Qt stacks override cursors, so one restore may uncover another; the loop empties the stack.
    while (QGuiApplication::overrideCursor()) {
      QGuiApplication::restoreOverrideCursor();
    }
  } else if (current == MousePointer::Default) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  }
  current = pointer;
  if (TestSeam *seam = TestSeam::Installed()) {
    seam->pointers.push_back(pointer);
  }
}

MousePointer ScreenMousePointer() {
  return current;
}

} // namespace forms
