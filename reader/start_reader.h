// SPDX-License-Identifier: MIT
// The reader program's start-up: its title and its main window.
#pragma once

#include <QWidget>
#include <memory>

namespace reader {

/// Runs the start-up routine for tessel_reader and returns its shown main
/// window, a frmMemoryMappedFile, loaded and registered with the relay; null
/// when an END arrived during the load and the program is to end at once.
/// A reader that starts while another runs opens cascaded from its place, so
/// that the two never stand exactly on top of each other.
enum class ReaderPlace { AsDesigned, Cascaded };
std::unique_ptr<QWidget> StartReader(ReaderPlace place = ReaderPlace::AsDesigned);

} // namespace reader
