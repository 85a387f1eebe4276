// SPDX-License-Identifier: MIT
// One mapping cycle through each of the four ways a C++ program on Linux can
// share named memory: the kernel32 layer, raw POSIX, Boost.Interprocess and
// Qt's QSharedMemory; and raw POSIX that reserves the object's memory with
// posix_fallocate, as the kernel32 layer does, instead of ftruncate.
//
// The creating side makes a 128 KiB object under a name, maps 64 KiB of it (all
// of it for Qt, which maps whole segments), writes one byte, and, when asked,
// lets a second party open the name and map it before everything is released.
// The opening side is that second party: open by name, map, read the byte,
// release.
#pragma once

#include <functional>
#include <string>

namespace bench {

/// The ways, named as the opener process is told them.
enum class MappingKind { Kernel32, Posix, PosixFallocate, Boost, Qt };

/// The name the opener process knows a kind by ("kernel32", ...).
const char *KindName(MappingKind kind);
/// The kind of a name, false when none.
bool KindFromName(const std::string &name, MappingKind &kind);

/// Size of the object and of the view.
constexpr std::size_t kObjectBytes = 128 * 1024;
constexpr std::size_t kViewBytes = 64 * 1024;

/// Creates the object called name, maps it, writes a byte, calls whileMapped
/// (a second opener, or nothing) and releases it all. False when a step failed.
bool CreateCycle(MappingKind kind, const std::string &name,
                 const std::function<bool()> &whileMapped);

/// Opens the existing object called name, maps it, reads the byte and releases
/// it. False when a step failed or the byte is not the one written.
bool OpenCycle(MappingKind kind, const std::string &name);

} // namespace bench
