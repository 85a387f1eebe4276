// SPDX-License-Identifier: MIT
// The message box as the windows ask for it: a prompt and a style number
// (buttons plus icon, the conventional values), captioned with the application
// title. While it is up the program refuses incoming automation calls, as a
// program in a modal state must.
#pragma once

#include <QString>

namespace forms {

/// Style numbers: one of the button sets plus one of the icons.
enum MessageBoxStyle : int {
  kOkOnly = 0,
  kOkCancel = 1,
  kAbortRetryIgnore = 2,
  kYesNoCancel = 3,
  kYesNo = 4,
  kRetryCancel = 5,
  kCritical = 16,
  kQuestion = 32,
  kExclamation = 48,
  kInformation = 64,
};

/// The button that closed a message box.
enum MessageBoxResult : int {
  kOk = 1,
  kCancel = 2,
  kAbort = 3,
  kRetry = 4,
  kIgnore = 5,
  kYes = 6,
  kNo = 7,
};

/// Shows a modal message box with the prompt, the style's buttons and icon and
/// the application title as caption, and returns the button that closed it.
/// Bits of the style beyond the button set and the icon are ignored. A remedy,
/// when given, is the box's second paragraph, under the prompt: what the user
/// can do about it.
int MessageBox(const QString &prompt, int style, const QString &remedy = QString());

} // namespace forms
