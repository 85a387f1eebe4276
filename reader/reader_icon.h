// The reader window's own 32 × 32 icon: a page of text behind a magnifying
// lens, drawn at run time so no image file has to travel with the program.
#pragma once

#include <QIcon>

namespace reader {

/// The icon of the reader's main window.
QIcon ReaderIcon();

} // namespace reader
