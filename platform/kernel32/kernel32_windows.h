// SPDX-License-Identifier: MIT
// The kernel32 calls of kernel32.h on Windows itself: kernel32::X is the
// platform's own ::X, so the layer's tests and the engine's can be built with
// mingw-w64 and judged by the real API (tests/windows). Nothing here is part
// of the programs, which are built for Linux only.
//
// The platform's headers spell constants, error numbers and two calls as
// macros, which would break kernel32::NAME; each is taken over as a constant
// of the macro's value and the macro dropped, and the error numbers that
// errors.h shares with the layer are checked against the macros. Only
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

namespace kernel32::platform_value {
// The macros' values, kept before the macros go.
constexpr unsigned long generic_read = GENERIC_READ;
constexpr unsigned long generic_write = GENERIC_WRITE;
constexpr unsigned long delete_access = DELETE;
constexpr unsigned long file_share_read = FILE_SHARE_READ;
constexpr unsigned long file_share_write = FILE_SHARE_WRITE;
constexpr unsigned long file_share_delete = FILE_SHARE_DELETE;
constexpr unsigned long create_new = CREATE_NEW;
constexpr unsigned long create_always = CREATE_ALWAYS;
constexpr unsigned long open_existing = OPEN_EXISTING;
constexpr unsigned long open_always = OPEN_ALWAYS;
constexpr unsigned long truncate_existing = TRUNCATE_EXISTING;
constexpr unsigned long file_attribute_readonly = FILE_ATTRIBUTE_READONLY;
constexpr unsigned long file_attribute_normal = FILE_ATTRIBUTE_NORMAL;
constexpr unsigned long file_attribute_temporary = FILE_ATTRIBUTE_TEMPORARY;
constexpr unsigned long file_flag_random_access = FILE_FLAG_RANDOM_ACCESS;
constexpr unsigned long file_flag_delete_on_close = FILE_FLAG_DELETE_ON_CLOSE;
constexpr unsigned long page_readonly = PAGE_READONLY;
constexpr unsigned long page_readwrite = PAGE_READWRITE;
constexpr unsigned long file_map_write = FILE_MAP_WRITE;
constexpr unsigned long file_map_read = FILE_MAP_READ;
constexpr unsigned long file_map_all_access = FILE_MAP_ALL_ACCESS;
constexpr unsigned long max_path = MAX_PATH;
constexpr unsigned long infinite = INFINITE;
constexpr unsigned long format_message_ignore_inserts = FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr unsigned long format_message_from_system = FORMAT_MESSAGE_FROM_SYSTEM;
constexpr unsigned cp_acp = CP_ACP;
constexpr unsigned long ver_platform_win32_windows = VER_PLATFORM_WIN32_WINDOWS;
constexpr unsigned long ver_platform_win32_nt = VER_PLATFORM_WIN32_NT;
constexpr unsigned long wc_no_best_fit_chars = WC_NO_BEST_FIT_CHARS;
} // namespace kernel32::platform_value

#undef GENERIC_READ
#undef GENERIC_WRITE
#undef DELETE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef FILE_SHARE_DELETE
#undef CREATE_NEW
#undef CREATE_ALWAYS
#undef OPEN_EXISTING
#undef OPEN_ALWAYS
#undef TRUNCATE_EXISTING
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_ATTRIBUTE_TEMPORARY
#undef FILE_FLAG_RANDOM_ACCESS
#undef FILE_FLAG_DELETE_ON_CLOSE
#undef PAGE_READONLY
#undef PAGE_READWRITE
#undef FILE_MAP_WRITE
#undef FILE_MAP_READ
#undef FILE_MAP_ALL_ACCESS
#undef MAX_PATH
#undef INFINITE
#undef FORMAT_MESSAGE_IGNORE_INSERTS
#undef FORMAT_MESSAGE_FROM_SYSTEM
#undef CP_ACP
#undef VER_PLATFORM_WIN32_WINDOWS
#undef VER_PLATFORM_WIN32_NT
#undef WC_NO_BEST_FIT_CHARS
#undef INVALID_HANDLE_VALUE
#undef RtlMoveMemory
#undef RtlZeroMemory

// The numbers of errors.h: the platform's macros of the same names go, their
// values kept for the checks after the list.
// clang-format off
#include "platform/kernel32/errors_platform_values.h"
#include "platform/kernel32/errors.h"
// clang-format on

namespace kernel32 {
// A number of the list is the platform's, or (an HRESULT of the list) the
// platform's last-error number in HRESULT form.
constexpr bool PlatformValueAgrees(long long ours, long long platform) {
  const auto as_hresult = platform <= 0 ? platform : ((platform & 0xFFFF) | 0x80070000);
  return static_cast<std::uint32_t>(ours) == static_cast<std::uint32_t>(platform) ||
         static_cast<std::uint32_t>(ours) == static_cast<std::uint32_t>(as_hresult);
}
} // namespace kernel32

#include "platform/kernel32/errors_platform_checks.h"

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

constexpr DWORD GENERIC_READ = platform_value::generic_read;
constexpr DWORD GENERIC_WRITE = platform_value::generic_write;
constexpr DWORD DELETE = platform_value::delete_access;
constexpr DWORD FILE_SHARE_READ = platform_value::file_share_read;
constexpr DWORD FILE_SHARE_WRITE = platform_value::file_share_write;
constexpr DWORD FILE_SHARE_DELETE = platform_value::file_share_delete;
constexpr DWORD CREATE_NEW = platform_value::create_new;
constexpr DWORD CREATE_ALWAYS = platform_value::create_always;
constexpr DWORD OPEN_EXISTING = platform_value::open_existing;
constexpr DWORD OPEN_ALWAYS = platform_value::open_always;
constexpr DWORD TRUNCATE_EXISTING = platform_value::truncate_existing;
constexpr DWORD FILE_ATTRIBUTE_READONLY = platform_value::file_attribute_readonly;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = platform_value::file_attribute_normal;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = platform_value::file_attribute_temporary;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = platform_value::file_flag_random_access;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = platform_value::file_flag_delete_on_close;
constexpr DWORD PAGE_READONLY = platform_value::page_readonly;
constexpr DWORD PAGE_READWRITE = platform_value::page_readwrite;
constexpr DWORD FILE_MAP_WRITE = platform_value::file_map_write;
constexpr DWORD FILE_MAP_READ = platform_value::file_map_read;
constexpr DWORD FILE_MAP_ALL_ACCESS = platform_value::file_map_all_access;
constexpr DWORD ALLOCATION_GRANULARITY = 65536;
constexpr DWORD MAX_PATH = platform_value::max_path;
constexpr DWORD INFINITE = platform_value::infinite;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = platform_value::format_message_ignore_inserts;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = platform_value::format_message_from_system;
constexpr UINT CP_ACP = platform_value::cp_acp;
constexpr UINT CP_1252 = 1252;
constexpr DWORD WC_NO_BEST_FIT_CHARS = platform_value::wc_no_best_fit_chars;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = platform_value::ver_platform_win32_windows;
constexpr DWORD VER_PLATFORM_WIN32_NT = platform_value::ver_platform_win32_nt;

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
