// SPDX-License-Identifier: MIT
// What to tell a user whose program has no link to the relay: the second
// paragraph of the message boxes that say so, with the remedy the user can act
// on (install or register the relay, re-register a relay whose program is gone,
// or look where the output of a relay that did not start went), and the line
// that standard error gets for every such failure.
#pragma once

#include <QString>
#include <cstdint>

namespace desktop {

/// The remedy for a failure of the link to the relay with that automation
/// error number; empty for a number that no remedy fits.
QString RelayRemedy(std::int32_t number);

/// Writes "<program>: <what>: error 0x…  (<signed number>): <the layer's text>"
/// to standard error, where a desktop session keeps it.
void ReportRelayFailure(const QString &what, std::int32_t number);

} // namespace desktop
