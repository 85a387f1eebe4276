// The reader program's start-up: its title and its main window.
#pragma once

#include <QWidget>
#include <memory>

namespace reader {

/// Runs the start-up routine for tessel_reader and returns its shown main
/// window, a frmMemoryMappedFile, loaded and registered with the relay; null
/// when an END arrived during the load and the program is to end at once.
std::unique_ptr<QWidget> StartReader();

} // namespace reader
