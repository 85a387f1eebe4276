// SPDX-License-Identifier: MIT
// Names for the temporary files that back a delete-on-close mapping.
#pragma once

#include <string>

namespace engine {

// Makes a new, empty temporary file whose name begins "MM_" in the system's
// temporary directory.
class TmpNamePath {
public:
  // The full path of a newly created, empty temporary file, or "" when the
  // system could not make one.
  std::u16string GetTmpNamePath() const;
};

} // namespace engine
