// SPDX-License-Identifier: MIT
// kernel32-style calls over POSIX.
//
// The subsystems were written against a kernel32 API: files, named file
// mappings and their views, guarded memory copies, system message texts,
// temporary names, the version record, the single-byte code page and the
// per-thread last-error value. This header offers exactly those calls under
// their kernel32 names, with the same arguments, results and last-error numbers,
// so the system-call module can wrap them one to one. Everything platform-
// specific stays behind it.
//
// Deliberate departures from the original platform (docs/platform-kernel32.md):
// handles and view addresses are pointer-sized, paths are POSIX paths, the
// single-byte code page follows the locale, and the system reports the NT
// family.
#pragma once

#ifdef _WIN32
// The test build for Windows: the platform's own calls (tests/windows).
#include "platform/kernel32/kernel32_windows.h"
#else

#include "platform/kernel32/errors.h"

#include <cstddef>
#include <cstdint>

namespace kernel32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;
using CHAR = char;
using WCHAR = char16_t;
using SIZE_T = std::size_t;
using HANDLE = void *;
using LPVOID = void *;
using LPCVOID = const void *;
using LPSTR = char *;
using LPCSTR = const char *;
using LPWSTR = char16_t *;
using LPCWSTR = const char16_t *;
using LPBOOL = BOOL *;

// Accepted for the argument lists' sake and ignored: access is always the
// calling user's.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

} // namespace kernel32

#include "platform/kernel32/detail/constants.h"

namespace kernel32 {

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record is 148 bytes");

// The last-error value, per thread.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Handles: one process-wide table of files and mapping objects.
BOOL CloseHandle(HANDLE hObject);

// Files.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Named file mappings and their views.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                          DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                          LPCSTR lpName);
HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// Guarded memory: a fault inside a mapped view ends the copy and sets the
// last-error value (ERROR_NOACCESS) instead of ending the process. Neither sets
// a last-error value when it succeeds.
void RtlMoveMemory(void *Destination, const void *Source, SIZE_T Length);
void RtlZeroMemory(void *Destination, SIZE_T Length);

// System message texts. Only FORMAT_MESSAGE_FROM_SYSTEM (with or without
// FORMAT_MESSAGE_IGNORE_INSERTS) is supported; Arguments must be null.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, void *Arguments);

// Temporary names.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);

// Time and version.
void Sleep(DWORD dwMilliseconds);
BOOL GetVersionExA(OSVERSIONINFOA *lpVersionInformation);

// The single-byte code page of the process, from the locale: 1250 for Central
// European languages, 1251 Cyrillic, 1253 Greek, 1254 Turkish and Azeri, 1255
// Hebrew, 1256 Arabic, Persian and Urdu, 1257 Baltic, 874 Thai, 1252 for every
// other language and for C and POSIX.
UINT GetACP();

// The single-byte code pages, with the platform's tables. A character the page
// lacks becomes the page's best fit for it (unless WC_NO_BEST_FIT_CHARS) or
// else lpDefaultChar (or "?"), and only the latter sets *lpUsedDefaultChar. An
// output buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER after
// what fits was written. Negative lengths mean "up to and including the
// terminating NUL"; unknown flags fail with ERROR_INVALID_FLAGS.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// The same conversions straight into or out of a mapped view, under the guard
// of RtlMoveMemory: a fault inside either buffer ends the conversion with
// result 0 and ERROR_NOACCESS (the output then holds part of the text), so
// text crosses into a view with no copy in between. Lengths must be given
// (-1 is refused with ERROR_INVALID_PARAMETER).
int GuardedWideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);
int GuardedMultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);

} // namespace kernel32

#endif // _WIN32
