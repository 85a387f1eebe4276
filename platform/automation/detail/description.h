// SPDX-License-Identifier: MIT
// What an object says of itself (inside the layer only).
//
// An object's description (Introspect) is asked of its owner once and kept:
// the relay asks a callback at registration whether it is exported and, when
// a delivery fails, which types its method takes; a callee that fails every
// call must not make each failure cost a description of whatever size it
// chooses. Unique names are never reused, so an answer stays true for the
// owner's life, as long as it does not export something new at the same path
// (the reader gives every callback a path of its own).
#pragma once

#include "platform/automation/object_ref.h"

#include <QString>

namespace automation {

/// A description longer than this is not read: the interfaces of this system
/// describe themselves in a few kilobytes.
constexpr qsizetype kMaxDescriptionChars = 64 * 1024;

/// The owner's answer about one path.
struct Description {
  /// The owner answered (false: no such owner or path, or no answer in time).
  bool answered = false;
  /// The answer was longer than kMaxDescriptionChars; it is neither kept nor read.
  bool tooLong = false;
  /// The description, when answered and not too long.
  QString text;
};

/// Asks ref's owner once for the description of ref's path (waiting as every
/// call does); later calls give the kept answer. The last 256 objects asked are
/// kept.
Description describe(const ObjectRef &ref);

} // namespace automation
