// The error that the size setters of the mapped-file engine throw when a value
// in the window's units does not fit in bytes.
#pragma once

#include <stdexcept>

namespace engine {

// Thrown by a size setter whose unit conversion leaves the signed 32-bit range;
// the property keeps its earlier value.
class OverflowError : public std::overflow_error {
public:
  using std::overflow_error::overflow_error;
};

} // namespace engine
