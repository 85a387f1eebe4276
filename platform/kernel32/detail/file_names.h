// SPDX-License-Identifier: MIT
// Paths between the process's single-byte code page, in which they enter and
// leave the layer, and the file system's own names, which are UTF-8 (as GLib,
// Qt and every other program on the system read them).
#pragma once

#include <optional>
#include <string>

namespace kernel32::detail {

// The file system's name of a path given in the code page: each byte through
// the page to its character, then as UTF-8. Every byte has a character, so
// every path converts.
std::string FileSystemName(const char *codePagePath);

// A file system name in the code page, exactly: nothing when the page cannot
// hold one of its characters (or its bytes are not UTF-8), never a best fit.
std::optional<std::string> CodePageName(const std::string &fileSystemName);

// A file system name as a text of the code page shows it, for the detail of an
// error: a character the page cannot hold becomes "?".
std::string ShownName(const std::string &fileSystemName);

} // namespace kernel32::detail
