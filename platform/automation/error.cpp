// SPDX-License-Identifier: MIT
#include "platform/automation/error.h"

namespace automation {

Error::Error(std::int32_t number, const std::string &text)
    : std::runtime_error(text), number_(number) {}

} // namespace automation
