// Test seams of the system-call module.
//
// Some failures of the platform cannot be produced for real, above all a
// CloseHandle that fails on a live handle. A test may replace the kernel32 call
// that one wrapper makes, so that the callers' reporting of such a failure can
// be checked against the real layer everywhere else. Programs never set these.
#pragma once

#include "platform/kernel32/kernel32.h"

#include <functional>

namespace engine {

// Replaces the CloseHandle call made by CallCloseHandle; an empty function
// restores the real one. The replacement must set the last-error value itself
// when it fails, as the real call does.
void SetCloseHandleForTesting(std::function<kernel32::BOOL(kernel32::HANDLE)> replacement);

} // namespace engine
