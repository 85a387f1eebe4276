// SPDX-License-Identifier: MIT
// The kernel32 calls of kernel32.h on Windows itself: kernel32::X is the
// platform's own ::X, so the layer's tests and the engine's can be built with
// mingw-w64 and judged by the real API (tests/windows). Nothing here is part
// of the programs, which are built for Linux only.
//
// The platform's headers spell constants, error numbers and two calls as
// macros, which would break kernel32::NAME. The constants and error numbers
// are the layer's own lists (constants.h, errors.h), checked against the
// macros, which are dropped; the calls' macros are dropped too. Only
// the wide-text calls and the two memory routines need a line of code: the
// layer's wide text is char16_t, the platform's wchar_t of the same width, and
// the platform's memory routines are memmove and memset (no guard: a fault in
// a view raises).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <windows.h>

#undef INVALID_HANDLE_VALUE
#undef RtlMoveMemory
#undef RtlZeroMemory

// The names of constants.h and errors.h: the platform's macros of the same
// names go, their values kept for the checks after the lists.
// clang-format off
#include "platform/kernel32/platform_macro_values.h"
#include "platform/kernel32/errors.h"
// clang-format on

namespace kernel32 {

using BYTE = ::BYTE;
using WORD = ::WORD;
using DWORD = ::DWORD;
using LONG = ::LONG;
using UINT = ::UINT;
using BOOL = ::BOOL;
using CHAR = ::CHAR;
using WCHAR = char16_t;
using SIZE_T = ::SIZE_T;
using HANDLE = ::HANDLE;
using LPVOID = ::LPVOID;
using LPCVOID = ::LPCVOID;
using LPSTR = ::LPSTR;
using LPCSTR = ::LPCSTR;
using LPWSTR = char16_t *;
using LPCWSTR = const char16_t *;
using LPBOOL = ::LPBOOL;
using SECURITY_ATTRIBUTES = ::SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = ::LPSECURITY_ATTRIBUTES;
using OSVERSIONINFOA = ::OSVERSIONINFOA;
static_assert(sizeof(WCHAR) == sizeof(::WCHAR), "wide text has the platform's width");

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

} // namespace kernel32

#include "platform/kernel32/detail/constants.h"

namespace kernel32 {
// A value of the lists is the platform's, or (an HRESULT of errors.h) the
// platform's last-error number in HRESULT form.
constexpr bool PlatformValueAgrees(long long ours, long long platform) {
  const auto as_hresult = platform <= 0 ? platform : ((platform & 0xFFFF) | 0x80070000);
  return static_cast<std::uint32_t>(ours) == static_cast<std::uint32_t>(platform) ||
         static_cast<std::uint32_t>(ours) == static_cast<std::uint32_t>(as_hresult);
}
} // namespace kernel32

#include "platform/kernel32/platform_macro_checks.h"

namespace kernel32 {

using ::CloseHandle;
using ::CreateFileA;
using ::CreateFileMappingA;
using ::FormatMessageA;
using ::GetACP;
using ::GetLastError;
using ::GetTempFileNameA;
using ::GetTempPathA;
using ::GetVersionExA;
using ::MapViewOfFile;
using ::OpenFileMappingA;
using ::SetLastError;
using ::Sleep;
using ::UnmapViewOfFile;

inline void RtlMoveMemory(void *Destination, const void *Source, SIZE_T Length) {
  std::memmove(Destination, Source, Length);
}

inline void RtlZeroMemory(void *Destination, SIZE_T Length) {
  std::memset(Destination, 0, Length);
}

inline int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  return ::WideCharToMultiByte(CodePage, dwFlags, reinterpret_cast<LPCWCH>(lpWideCharStr),
                               cchWideChar, lpMultiByteStr, cbMultiByte, lpDefaultChar,
                               lpUsedDefaultChar);
}

inline int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  return ::MultiByteToWideChar(CodePage, dwFlags, lpMultiByteStr, cbMultiByte,
                               reinterpret_cast<::LPWSTR>(lpWideCharStr), cchWideChar);
}

// A null output buffer (a call that asks for the length) would otherwise match
// the platform's declaration as well as the one above.
inline int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               std::nullptr_t, int cchWideChar) {
  return ::MultiByteToWideChar(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, nullptr,
                               cchWideChar);
}

// The layer's guarded conversions have no counterpart here: the platform's
// own conversions stand in for them, with the layer's refusal of -1 lengths.
inline int GuardedWideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                      int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                      LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (cchWideChar < 0 || cbMultiByte < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WideCharToMultiByte(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr,
                             cbMultiByte, lpDefaultChar, lpUsedDefaultChar);
}

inline int GuardedMultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                      int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (cbMultiByte < 0 || cchWideChar < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return MultiByteToWideChar(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr,
                             cchWideChar);
}

} // namespace kernel32
