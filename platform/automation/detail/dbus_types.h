// SPDX-License-Identifier: MIT
// Marshalling of the layer's own types (inside the layer only).
//
// An ObjectRef travels as (so). The empty reference has no valid object path,
// so it travels as ("", "/") and comes back empty. A std::u16string travels
// as 'aq'.
#pragma once

#include "platform/automation/object_ref.h"
#include "platform/automation/text.h"

#include <QDBusArgument>
#include <QVariant>
#include <string>

namespace automation {

QDBusArgument &operator<<(QDBusArgument &argument, const ObjectRef &ref);
const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectRef &ref);

/// A value that arrived still in its wire form as the layer's own type: an
/// ObjectRef for (so), a std::u16string for 'aq'; value itself otherwise.
QVariant FromWireForm(const QVariant &value);

} // namespace automation

QDBusArgument &operator<<(QDBusArgument &argument, const std::u16string &text);
const QDBusArgument &operator>>(const QDBusArgument &argument, std::u16string &text);
