// SPDX-License-Identifier: MIT
// The base of an interface binding written by hand.
//
// Interfaces are described in introspection XML and their adaptors generated,
// as the relay's are. The generator cannot express a property that can be set
// but not read, which the reader's class has; its binding is written by hand on
// this base, so that no subsystem names the bus library itself.
#pragma once

#include <QDBusAbstractAdaptor>

namespace automation {

/// Exports one interface of the ExportedObject it is made with (its parent).
using Adaptor = QDBusAbstractAdaptor;

} // namespace automation
