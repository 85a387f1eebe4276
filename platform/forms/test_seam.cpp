// SPDX-License-Identifier: MIT
#include "platform/forms/test_seam.h"

#include <cassert>

namespace forms {
namespace {
// Points to the one installed seam without owning it; the seam's constructor sets it and its
// destructor clears it.
TestSeam *installed = nullptr;
} // namespace

TestSeam::TestSeam() {
  assert(!installed && "one test seam at a time");
  installed = this;
}

TestSeam::~TestSeam() {
  installed = nullptr;
}

TestSeam *TestSeam::Installed() {
  return installed;
}

} // namespace forms
