// SPDX-License-Identifier: MIT
// The refusal to write to a file that another user may have planted.
#pragma once

#include <sys/stat.h>

namespace kernel32::detail {

// Whether writing to the existing file at path (its file system name) must be
// refused because another user owns it in a directory that users other than
// its owner may write, sticky or not (in a sticky one, a file of the
// directory's owner is not refused). When it must, the last-error value is
// access denied, with a detail that names the file and its owner.
bool RefusePlantedFile(const char *path, const struct stat &file);

} // namespace kernel32::detail
