// SPDX-License-Identifier: MIT
// The relay's class, as both clients know it.
//
// TesselMessages of the type library TesselMessageServer (programmatic
// identifier TesselMessageServer.TesselMessages). These names are those of the
// interface description tessel_messages.xml beside this header; a test checks
// that the two agree. docs/relay.md lists them.
#pragma once

#include "platform/automation/class_id.h"

#include <string_view>

namespace messages {

/// Class identifier of TesselMessages: the relay's well-known bus name, its
/// class factory's path and the interface _TesselMessages of its objects.
inline constexpr automation::ClassId kTesselMessagesClass{
    "org.tessel.TesselMessageServer",
    "/org/tessel/TesselMessageServer/TesselMessages",
    "org.tessel.TesselMessageServer.TesselMessages",
};

/// Member names of the class, called late-bound by name.
namespace members {
constexpr std::string_view kAddObjectReference = "AddObjectReference";
constexpr std::string_view kDropObjectReference = "DropObjectReference";
constexpr std::string_view kMMFileInfo = "MMFileInfo";
constexpr std::string_view kIsServer = "IsServer";
constexpr std::string_view kClientAutomagic = "ClientAutomagic";
/// Signal of every object when the registered callback changes: one (so).
constexpr std::string_view kCallbackChanged = "CallbackChanged";
} // namespace members

/// The longest message the relay stores is messages::kMaxMessageLength
/// (messages.h), which the writer's engine shares.

/// The method that the relay calls on a registered callback object, by name
/// and without an interface: one text argument ('aq').
constexpr std::string_view kReceiveData = "ReceiveData";

} // namespace messages
