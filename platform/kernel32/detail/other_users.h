// SPDX-License-Identifier: MIT
// What another user may have put in this user's way: a file planted in a
// directory others may write, and a directory of the user's own taken first.
#pragma once

#include <string>
#include <sys/stat.h>

namespace kernel32::detail {

// Whether writing to the existing file at path (its file system name) must be
// refused because another user owns it in a directory that users other than
// its owner may write, sticky or not (in a sticky one, a file of the
// directory's owner is not refused). When it must, the last-error value is
// access denied, with a detail that names the file and its owner.
bool RefusePlantedFile(const char *path, const struct stat &file);

// Sets access denied for a directory of this user's (what it is for: purpose)
// that could not be opened or used, with the detail that names it and its
// owner whenever it can be looked at.
void RefuseDirectory(const std::string &path, const char *purpose);

} // namespace kernel32::detail
