// SPDX-License-Identifier: MIT
// The constants of kernel32.h, under their platform names and values: one
// list for both builds. kernel32.h reads it after the layer's types; the
// Windows test build (kernel32_windows.h) reads it after the platform's, once
// the platform's macros of these names are dropped, and checks every value
// against the macro's (headers made from this list by CMakeLists.txt).
#pragma once

namespace kernel32 {

// Desired access of files.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD DELETE = 0x00010000;

// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes and flags.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// Page protection of mapping objects.
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

// Access to mapping objects and views.
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// The offset of a view must be a multiple of this.
constexpr DWORD ALLOCATION_GRANULARITY = 65536;

// The longest path, and the size of the buffers GetTempPathA and
// GetTempFileNameA expect, including the terminating NUL.
constexpr DWORD MAX_PATH = 260;

// Sleep(INFINITE) never returns.
constexpr DWORD INFINITE = 0xFFFFFFFF;

// FormatMessageA flags.
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// Code pages: CP_ACP is the system's single-byte page, the one GetACP names.
// The pages 874 and 1250 to 1257 can also be named directly.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3; // the thread's page: here always CP_ACP's
constexpr UINT CP_1252 = 1252;

// MultiByteToWideChar flags: MB_COMPOSITE writes a letter with marks as its
// base and the marks; MB_ERR_INVALID_CHARS refuses a byte the page leaves
// undefined. MB_PRECOMPOSED (the default) and MB_USEGLYPHCHARS change nothing
// in these pages.
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// WideCharToMultiByte flags: WC_COMPOSITECHECK writes a base and the mark after
// it as the one character they compose into; when the page has no byte for
// that, WC_DEFAULTCHAR writes the default character for both, WC_DISCARDNS the
// base alone, and otherwise (WC_SEPCHARS) each is written on its own.
// WC_NO_BEST_FIT_CHARS: characters the page lacks become the default
// character instead of their best fit. WC_ERR_INVALID_CHARS changes nothing in
// these pages.
constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Platform identifiers of the version record.
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

} // namespace kernel32
