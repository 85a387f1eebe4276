// SPDX-License-Identifier: MIT
#include "platform/automation/error.h"

namespace automation {

// Pairs a failure's number with its text, and reduces a caught exception to such a pair.
Error::Error(std::int32_t number, const std::string &text)
    : std::runtime_error(text), number_(number) {}

Failure failureOf(const std::exception_ptr &caught) {
  try {
    // Rethrowing sorts by type, so caught must not be null. Error precedes its base std::exception
    // to keep its number.
    std::rethrow_exception(caught);
  } catch (const Error &error) {
    return {error.number(), error.text()};
  } catch (const std::exception &error) {
    return {hresult::E_FAIL, error.what()};
  } catch (...) {
    return {hresult::E_FAIL, "unknown failure"};
  }
}

} // namespace automation
