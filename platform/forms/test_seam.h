// SPDX-License-Identifier: MIT
// The seam through which tests drive the forms layer without a person: while a
// TestSeam is installed, every real message box is recorded once it is on
// screen and answered at once, every beep is counted, and every change of the
// screen's mouse pointer is recorded.
#pragma once

#include "platform/forms/feedback.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace forms {

/// What a message box showed, as a test sees it.
struct ShownMessageBox {
  QString prompt;
  /// The second paragraph, what the user can do; empty when the box has none.
  QString remedy;
  int style = 0;
  QString caption;
  /// The icon part of the style as the box drew it: 0, 16, 32, 48 or 64.
  int icon = 0;
  /// The texts of its buttons, left to right as Qt orders them.
  QStringList buttons;
  /// Whether the box was visible and application-modal when it was answered.
  bool visible = false;
  bool applicationModal = false;
  /// Whether the program refused incoming automation calls meanwhile.
  bool incomingCallsRefused = false;
};

/// Installed for its lifetime (one at a time); see the file comment.
class TestSeam {
public:
  TestSeam();
  ~TestSeam();
  TestSeam(const TestSeam &) = delete;
  TestSeam &operator=(const TestSeam &) = delete;

  /// The installed seam, or null.
  static TestSeam *Installed();

  /// Called while each box is on screen, before it is answered; returns the
  /// MessageBoxResult to press, or 0 for the box's default button. Unset, every
  /// box is answered with its default button.
  std::function<int(const ShownMessageBox &)> answer;

  std::vector<ShownMessageBox> messageBoxes;
  int beeps = 0;
  std::vector<MousePointer> pointers;
};

} // namespace forms
