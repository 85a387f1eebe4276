// SPDX-License-Identifier: MIT
// The writer program's start-up: its title, its platform identifier and its
// main window.
#pragma once

#include <QWidget>
#include <memory>

namespace writer {

/// Runs the start-up routine for tessel_writer and returns its shown main
/// window, a frmMemoryMappedFile.
std::unique_ptr<QWidget> StartWriter();

} // namespace writer
