// SPDX-License-Identifier: MIT
// Test seams of the system-call module.
//
// Some failures of the platform cannot be produced for real, above all a
// CloseHandle that fails on a live handle, and whether a pause was made is best
// seen without waiting for it. A test may replace the kernel32 call that one
// wrapper makes, so that the callers' behaviour can be checked against the
// real layer everywhere else. Programs never set these.
#pragma once

#include "platform/kernel32/kernel32.h"

#include <functional>

namespace engine {

// Replaces the CloseHandle call made by CallCloseHandle; an empty function
// restores the real one. The replacement must set the last-error value itself
// when it fails, as the real call does.
void SetCloseHandleForTesting(std::function<kernel32::BOOL(kernel32::HANDLE)> replacement);

// Replaces the UnmapViewOfFile call made by CallUnmapViewOfFile and
// CallUnmapViewOfFileFlag; an empty function restores the real one. Like the
// CloseHandle replacement, it sets the last-error value itself when it fails.
void SetUnmapViewOfFileForTesting(std::function<kernel32::BOOL(kernel32::LPCVOID)> replacement);

// Replaces the Sleep call made by CallSleep (for example to record the pauses
// asked for); an empty function restores the real one.
void SetSleepForTesting(std::function<void(kernel32::DWORD)> replacement);

} // namespace engine
