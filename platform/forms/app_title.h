// SPDX-License-Identifier: MIT
// The application title: one process-wide text that each interactive program
// sets at start-up and that every message box carries as its caption.
#pragma once

#include <QString>

namespace forms {

/// Sets the process-wide application title.
void SetAppTitle(const QString &title);

/// The application title; empty until start-up sets it.
QString AppTitle();

} // namespace forms
