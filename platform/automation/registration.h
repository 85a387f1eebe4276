// SPDX-License-Identifier: MIT
// Self-registration of a server with the session bus.
//
// Registering a server writes its activation file, which tells the bus which
// program to start for the server's well-known name, under
// $XDG_DATA_HOME/dbus-1/services (~/.local/share when unset), and asks the bus
// to reload its configuration so it knows the name at once. Unregistering
// removes the file. An installed build ships the same file under
// share/dbus-1/services instead.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace automation {

/// The activation file's path for a well-known bus name.
QString ActivationFilePath(const QString &busName);
/// The activation file's contents: the name and the program to start.
QString ActivationFileText(const QString &busName, const QString &execPath);

/// Writes the activation file for busName, starting execPath (absolute), and
/// asks the bus to reload. Returns whether the bus reloaded (false when no bus
/// runs: it reads the file when it starts). Throws Error when the file cannot
/// be written or the name or path is not acceptable.
bool RegisterServer(const QString &busName, const QString &execPath);
/// Removes the activation file (nothing to do when it is absent) and asks the
/// bus to reload. Returns whether the bus reloaded. Throws Error when the file
/// exists but cannot be removed.
bool UnregisterServer(const QString &busName);

/// An activation file that the session bus reads, and the program it starts.
struct Activation {
  QString file;
  QString program;
};

/// The activation file for busName in the session's standard service
/// directories ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS, with the usual
/// defaults), the first that exists, as the bus would choose; nullopt when
/// none does. For telling a user what is registered, not for starting it.
std::optional<Activation> FindActivation(const QString &busName);
/// Every activation file for busName in those directories, the one the bus
/// chooses first.
std::vector<Activation> FindActivations(const QString &busName);

/// Absolute path of the running program, for execPath.
QString RunningExecutablePath();

} // namespace automation
