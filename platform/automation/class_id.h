// SPDX-License-Identifier: MIT
// Class identifiers.
//
// A class identifier names where objects of a class come from: the server's
// well-known bus name (which activation files map to a program), the path of
// its class factory on that name, and the interface its objects implement.
// Clients carry a class identifier as a built-in constant; nothing looks one up
// at run time.
#pragma once

#include <string_view>

namespace automation {

/// Where a creatable class lives on the session bus.
struct ClassId {
  /// Well-known bus name of the server; activation starts the server by it.
  std::string_view busName;
  /// Object path of the class factory on that name.
  std::string_view factoryPath;
  /// D-Bus interface of the class's objects.
  std::string_view interfaceName;
};

/// Layer-wide names: the factory interface every class server exports, and the
/// error names a callee sends when it refuses a call.
namespace names {
constexpr std::string_view kFactoryInterface = "org.tessel.Automation.ClassFactory";
constexpr std::string_view kCreateInstance = "CreateInstance";
constexpr std::string_view kRelease = "Release";
constexpr std::string_view kCallRejectedError = "org.tessel.Automation.Error.CallRejected";
/// A value the callee does not take (E_INVALIDARG); a value of the wrong type
/// is the bus's own InvalidArgs (DISP_E_TYPEMISMATCH).
constexpr std::string_view kInvalidArgumentError = "org.tessel.Automation.Error.InvalidArgument";
/// The callee holds as much for this caller as it allows (E_OUTOFMEMORY).
constexpr std::string_view kNoMemoryError = "org.freedesktop.DBus.Error.NoMemory";
/// The server is ending and makes no more objects (RPC_S_SERVER_UNAVAILABLE): a
/// creation asks again, and the bus starts a fresh server.
constexpr std::string_view kServerEndingError = "org.tessel.Automation.Error.ServerEnding";
} // namespace names

} // namespace automation
