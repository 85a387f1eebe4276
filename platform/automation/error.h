// SPDX-License-Identifier: MIT
// Failures of the automation layer.
//
// Every failure of an automation call reaches the caller as one exception type
// carrying an HRESULT-style number (the values the platform's automation system
// uses, so callers can compare with the numbers they know) and a text that says
// what went wrong. The kernel32 layer's FormatMessageA knows a text for each of
// the numbers below.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace automation {

/// HRESULT-style numbers that the layer reports, under their platform names.
namespace hresult {
constexpr std::int32_t S_OK = 0;
/// No activation file names the class's bus name.
constexpr std::int32_t REGDB_E_CLASSNOTREG = static_cast<std::int32_t>(0x80040154u);
/// The bus found the class but could not start its server.
constexpr std::int32_t CO_E_SERVER_EXEC_FAILURE = static_cast<std::int32_t>(0x80080005u);
/// The object is gone, or our own bus connection is gone.
constexpr std::int32_t RPC_E_DISCONNECTED = static_cast<std::int32_t>(0x80010108u);
/// The server process that owned the object is gone.
constexpr std::int32_t RPC_S_SERVER_UNAVAILABLE = static_cast<std::int32_t>(0x800706BAu);
/// No member (method, property or interface) of that name.
constexpr std::int32_t DISP_E_UNKNOWNNAME = static_cast<std::int32_t>(0x80020006u);
/// The arguments do not have the types the member takes.
constexpr std::int32_t DISP_E_TYPEMISMATCH = static_cast<std::int32_t>(0x80020005u);
/// No reply within the call timeout (call_timeout.h).
constexpr std::int32_t RPC_E_TIMEOUT = static_cast<std::int32_t>(0x8001011Fu);
/// The callee does not accept calls from this caller.
constexpr std::int32_t E_ACCESSDENIED = static_cast<std::int32_t>(0x80070005u);
/// The callee is busy (modal) and refused the call; try again later.
constexpr std::int32_t RPC_E_CALL_REJECTED = static_cast<std::int32_t>(0x80010001u);
/// Any other failure.
constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
} // namespace hresult

/// The one exception type of the layer: what() is the text, number() the HRESULT.
class Error : public std::runtime_error {
public:
  Error(std::int32_t number, const std::string &text);

  /// The HRESULT-style number (negative as a signed value).
  std::int32_t number() const noexcept { return number_; }
  /// The text describing the failure (same as what()).
  std::string text() const { return what(); }

private:
  std::int32_t number_;
};

} // namespace automation
