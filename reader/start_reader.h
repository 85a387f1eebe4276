// SPDX-License-Identifier: MIT
// The reader program's start-up: its title and its main window.
#pragma once

#include <QWidget>
#include <memory>

namespace reader {

/// Runs the start-up routine for tessel_reader and returns its shown main
/// window, a frmMemoryMappedFile, loaded and registered with the relay; null
/// when an END arrived during the load and the program is to end at once.
/// A reader that starts while others run opens cascadeSteps steps from its
/// place (one for each reader already on screen), so that no two stand
/// exactly on top of each other.
std::unique_ptr<QWidget> StartReader(int cascadeSteps = 0);

/// The family of bus names by which the running readers count themselves
/// (ReaderWindowNames() + "1" for the first, and so on), and how many places
/// it has; a reader beyond them opens on the last place.
QString ReaderWindowNames();
constexpr int kReaderWindowPlaces = 32;

} // namespace reader
