// SPDX-License-Identifier: MIT
// The command line of the two window programs. It is read before the program
// opens a display, so that --help, --version, a registration request or a
// mistyped option never needs one: only a request to open the window makes the
// program go on to the toolkit.
#pragma once

#include <QCommandLineOption>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace desktop {

/// A program-specific option that does its work and ends the program; run
/// returns the exit status.
struct CommandOption {
  QCommandLineOption option;
  std::function<int()> run;
};

/// Reads argv the way QCommandLineParser does, with --help, --version (the
/// project's version, also set as the application version) and the given
/// options. Returns the exit status when the program should end now: 0 after
/// --help or --version, what an option's run returned, 2 for an unknown option
/// or an argument (with the reason on standard error). Returns nullopt when the
/// window should open. The toolkit's own options (-platform, -style, ...) are
/// accepted and left for it. Needs no display: it runs in a QCoreApplication
/// of its own, which is gone again when it returns.
std::optional<int> ReadCommandLine(int &argc, char **argv, const QString &applicationName,
                                   const QString &description,
                                   const std::vector<CommandOption> &options = {});

} // namespace desktop
