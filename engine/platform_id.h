// SPDX-License-Identifier: MIT
// The program-wide platform identifier.
//
// 0 until start-up sets it from the version record that the system reports;
// 1 is the family on which the writer's engine zeroes a new view and pauses
// after announcing a close, 2 the family on which it does neither.
#pragma once

#include <cstdint>

namespace engine {

// The platform identifier of this program; start-up sets it.
extern std::int32_t PlatformId;

// Queries the system's version record (GetVersionExA) and returns its platform
// identifier, or 0 when the system does not report one.
std::int32_t SystemPlatformId();

} // namespace engine
