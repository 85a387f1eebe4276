// SPDX-License-Identifier: MIT
// What to tell a user whose program has no link to the relay: the second
// paragraph of the message boxes that say so, with the remedy the user can act
// on (install or register the relay, remove a registration of a program that
// is gone, or look where the output of a relay that did not start went) and
// whether the window must be started again afterwards, and the line that
// standard error gets for every such failure.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <cstdint>

namespace desktop {

/// The window whose box shows the remedy: the writer links again at its next
/// Open MM File, the reader registers only as it starts.
enum class RemedyFor { Writer, Reader };

/// The remedy for a failure of the link to the relay with that automation
/// error number; empty for a number that no remedy fits.
QString RelayRemedy(std::int32_t number, RemedyFor window);

/// Logs "<what>: error 0x… (<signed number>): <the layer's text>" as a warning
/// of the window's category (tessel.writer or tessel.reader), which standard
/// error gets, where a desktop session keeps it.
void ReportRelayFailure(const QLoggingCategory &category, const QString &what, std::int32_t number);

} // namespace desktop
