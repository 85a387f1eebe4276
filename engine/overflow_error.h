// SPDX-License-Identifier: MIT
// The error that the size setters of the mapped-file classes throw when a value
// in the window's units does not fit in bytes, and the conversion that throws it.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace engine {

// Thrown by a size setter whose unit conversion leaves the signed 32-bit range;
// the property keeps its earlier value.
class OverflowError : public std::overflow_error {
public:
  using std::overflow_error::overflow_error;
};

// units × bytesPerUnit in signed 32 bits; throws OverflowError naming the
// property when the product does not fit, so the caller stores nothing.
std::int32_t ScaledSize(std::int32_t units, std::int32_t bytesPerUnit, const char *property);

} // namespace engine
