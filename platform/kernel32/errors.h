// SPDX-License-Identifier: MIT
// The error numbers of the platform layers, under their platform names and
// values: the last-error numbers that the kernel32 layer sets, and the
// HRESULT-style numbers that the automation layer reports. One list, so no
// caller spells a number of its own; FormatMessageA has a text for every number
// here, and a test fails when one is added without.
#pragma once

#include <cstdint>

namespace kernel32 {

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_MR_MID_NOT_FOUND = 317;
constexpr std::uint32_t ERROR_INVALID_ADDRESS = 487;
constexpr std::uint32_t ERROR_NOACCESS = 998;
constexpr std::uint32_t ERROR_INVALID_FLAGS = 1004;
constexpr std::uint32_t ERROR_FILE_INVALID = 1006;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_MAPPED_ALIGNMENT = 1132;
constexpr std::uint32_t ERROR_COMMITMENT_LIMIT = 1455;

/// HRESULT-style numbers, signed as the platform keeps them (automation::Error
/// carries them; the automation layer names this namespace automation::hresult).
namespace hresult {
constexpr std::int32_t S_OK = 0;
/// Not implemented.
constexpr std::int32_t E_NOTIMPL = static_cast<std::int32_t>(0x80004001u);
/// No such interface.
constexpr std::int32_t E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);
/// The caller gave up waiting for the answer (the callee was replaced).
constexpr std::int32_t E_ABORT = static_cast<std::int32_t>(0x80004004u);
/// Any other failure.
constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
/// The callee is busy (modal) and refused the call; try again later.
constexpr std::int32_t RPC_E_CALL_REJECTED = static_cast<std::int32_t>(0x80010001u);
/// The server failed while it handled the call.
constexpr std::int32_t RPC_E_SERVERFAULT = static_cast<std::int32_t>(0x80010105u);
/// The object is gone, or our own bus connection is gone.
constexpr std::int32_t RPC_E_DISCONNECTED = static_cast<std::int32_t>(0x80010108u);
/// No reply within the call timeout (automation/call_timeout.h).
constexpr std::int32_t RPC_E_TIMEOUT = static_cast<std::int32_t>(0x8001011Fu);
/// No member of that name on the object.
constexpr std::int32_t DISP_E_MEMBERNOTFOUND = static_cast<std::int32_t>(0x80020003u);
/// The arguments do not have the types the member takes.
constexpr std::int32_t DISP_E_TYPEMISMATCH = static_cast<std::int32_t>(0x80020005u);
/// No member (method, property or interface) of that name.
constexpr std::int32_t DISP_E_UNKNOWNNAME = static_cast<std::int32_t>(0x80020006u);
/// Not as many arguments as the member takes.
constexpr std::int32_t DISP_E_BADPARAMCOUNT = static_cast<std::int32_t>(0x8002000Eu);
/// No activation file names the class's bus name.
constexpr std::int32_t REGDB_E_CLASSNOTREG = static_cast<std::int32_t>(0x80040154u);
/// The callee does not accept calls from this caller.
constexpr std::int32_t E_ACCESSDENIED = static_cast<std::int32_t>(0x80070005u);
/// An argument is not valid (a message longer than any a writer sends).
constexpr std::int32_t E_INVALIDARG = static_cast<std::int32_t>(0x80070057u);
/// The callee holds as much for this caller as it allows (objects per client).
constexpr std::int32_t E_OUTOFMEMORY = static_cast<std::int32_t>(0x8007000Eu);
/// The server process that owned the object is gone.
constexpr std::int32_t RPC_S_SERVER_UNAVAILABLE = static_cast<std::int32_t>(0x800706BAu);
/// The call failed on its way.
constexpr std::int32_t RPC_S_CALL_FAILED = static_cast<std::int32_t>(0x800706BEu);
/// The bus found the class but could not start its server.
constexpr std::int32_t CO_E_SERVER_EXEC_FAILURE = static_cast<std::int32_t>(0x80080005u);
} // namespace hresult

} // namespace kernel32
