// SPDX-License-Identifier: MIT
// Whether a reference names an object that its owner really exports.
//
// A reference is only a bus name and a path; any path can be written into one.
// Before a server keeps a reference that a client handed over (a callback), it
// asks the owner to describe the path: an owner that exports nothing there
// describes no interface of its own, or none at all.
#pragma once

#include "platform/automation/object_ref.h"

namespace automation {

/// True when ref's owner exports an object at ref's path (one with at least one
/// interface besides the bus's standard ones). Waits for the answer as every
/// call does (incoming calls are served meanwhile); false on any failure.
bool isExportedObject(const ObjectRef &ref);

} // namespace automation
