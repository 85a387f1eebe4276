// SPDX-License-Identifier: MIT
// Failures of the automation layer.
//
// Every failure of an automation call reaches the caller as one exception type
// carrying an HRESULT-style number (the values the platform's automation system
// uses, so callers can compare with the numbers they know) and a text that says
// what went wrong. The kernel32 layer's FormatMessageA knows a text for each of
// the numbers.
#pragma once

#include "platform/kernel32/errors.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace automation {

/// HRESULT-style numbers that the layer reports, under their platform names;
/// they are kept with the kernel32 layer's numbers (platform/kernel32/errors.h).
namespace hresult = kernel32::hresult;

/// The one exception type of the layer: what() is the text, number() the HRESULT.
class Error : public std::runtime_error {
public:
  Error(std::int32_t number, const std::string &text);

  /// The HRESULT-style number (negative as a signed value).
  std::int32_t number() const noexcept { return number_; }
  /// The text describing the failure (same as what()).
  std::string text() const { return what(); }

private:
  std::int32_t number_;
};

/// What a caught exception of any type reports, for a log line.
struct Failure {
  std::int32_t number;
  std::string text;
};

/// An Error's number and text; E_FAIL and what() for another std::exception;
/// E_FAIL and "unknown failure" for anything else.
Failure failureOf(const std::exception_ptr &caught);

} // namespace automation
