// SPDX-License-Identifier: MIT
// The start-up routine of the two interactive programs: it fixes the
// application title (the caption of every message box), records the platform
// identifier when the program needs it, loads the main window, whose load step
// runs to its end before the window is shown, and shows it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace desktop {

/// The writer's application title.
inline const QString kWriterAppTitle = QStringLiteral("Tessel -- Server");
/// The reader's application title.
inline const QString kReaderAppTitle = QStringLiteral("Tessel -- Client");

/// Whether start-up records the system's platform identifier (the writer's
/// engine needs it; the reader does not).
enum class RecordPlatformId { No, Yes };

/// Sets the application title, records PlatformId if asked, calls
/// loadMainWindow (which builds the window and runs its load step; the window
/// is not visible meanwhile) and shows the window it returns, modeless. The
/// caller keeps the window for the life of the program.
std::unique_ptr<QWidget> StartUp(const QString &appTitle, RecordPlatformId recordPlatformId,
                                 const std::function<std::unique_ptr<QWidget>()> &loadMainWindow);

} // namespace desktop
