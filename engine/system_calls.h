// SPDX-License-Identifier: MIT
// The system-call module: the one place where the mapped-file classes of the
// writer and the reader reach the kernel32 layer.
//
// Each Call* function makes exactly one kernel32 call and turns its outcome into
// what the classes expect: a handle, address or flag as result and the thread's
// last-error number (or, in two of the reader's functions, a finished error
// text) as an output argument. Text is std::u16string inside the program, one
// 16-bit unit per character; it crosses into the system, and into and out of a
// mapped view, in the single-byte code page, and only here.
//
// The writer uses CallCreateFile, CallCreateFileMapping, CallMapViewOfFile,
// CallUnmapViewOfFile, CallCloseHandle, CallZeroMemory, CopyStringToMemory,
// CopyMemoryToString and SystemErrorText. The reader uses CallCloseHandle,
// CopyMemoryToString, SystemErrorText and its own three variants
// CallUnmapViewOfFileFlag, CallMapViewOfFileText and CallOpenFileMappingText.
#pragma once

#include "platform/kernel32/kernel32.h"

#include <cstddef>
#include <string>

namespace engine {

// Opens or creates (OPEN_ALWAYS) a file. Returns its handle and sets
// xlngLastError to 0, or returns 0 (never INVALID_HANDLE_VALUE) and sets
// xlngLastError to the system's error number.
kernel32::HANDLE CallCreateFile(const std::u16string &xstrFileName,
                                kernel32::DWORD xlngDesiredAccess, kernel32::DWORD xlngShareMode,
                                kernel32::DWORD xlngFlagsAndAttributes,
                                kernel32::DWORD &xlngLastError);

// Creates (or opens, if the name exists) a named read-write mapping over a file
// handle, or over the paging file for INVALID_HANDLE_VALUE. Returns the mapping
// handle, or 0 with the system's error number in xlngLastError.
kernel32::HANDLE CallCreateFileMapping(kernel32::HANDLE xlngFileHandle,
                                       const std::u16string &xstrMappingName,
                                       kernel32::DWORD xlngMaximumSize,
                                       kernel32::DWORD &xlngLastError);

// Maps a view of a mapping. Returns its address, or 0 with the system's error
// number in xlngLastError.
void *CallMapViewOfFile(kernel32::HANDLE xlngMappingHandle, kernel32::DWORD xlngDesiredAccess,
                        kernel32::DWORD xlngFileOffsetHigh, kernel32::DWORD xlngFileOffsetLow,
                        kernel32::DWORD xlngNumberOfBytesToMap, kernel32::DWORD &xlngLastError);

// Unmaps a view. True on success; false with the system's error number.
bool CallUnmapViewOfFile(void *xlngViewAddress, kernel32::DWORD &xlngLastError);

// Closes a handle and returns CloseHandle's own result (0 is failure); on
// failure the caller reads the last-error value itself, at once.
kernel32::BOOL CallCloseHandle(kernel32::HANDLE xlngHandle);

// Sets xlngLength bytes at xlngAddress to 0.
void CallZeroMemory(void *xlngAddress, kernel32::DWORD xlngLength);

// Blocks the calling thread for xlngMilliseconds (the pause before a close on
// the Windows 95 family).
void CallSleep(kernel32::DWORD xlngMilliseconds);

// True when every character of a name has a byte of its own in the
// single-byte code page. The name strings handed to the system are converted
// without any best fit, so a name that does not fit would reach it changed
// (two different names could become one object): callers refuse it first.
bool NameFitsCodePage(const std::u16string &xstrName);

// Copies the text, one single-byte character per character, to xlngDestination.
// A character the code page lacks is written as the platform writes text (its
// best fit, or "?"). False with the error number when the copy faulted.
bool CopyStringToMemory(void *xlngDestination, const std::u16string &xstrText,
                        kernel32::DWORD &xlngLastError);
// The same, and xlngNotAsTyped counts the characters that were not written as
// typed (a surrogate pair counts once).
bool CopyStringToMemory(void *xlngDestination, const std::u16string &xstrText,
                        kernel32::DWORD &xlngLastError, std::size_t &xlngNotAsTyped);

// Reads as many bytes from xlngSource as xstrText has characters and replaces
// xstrText with them (NUL bytes become NUL characters). On failure xstrText is
// "" and xlngError holds the error number.
bool CopyMemoryToString(const void *xlngSource, std::u16string &xstrText,
                        kernel32::DWORD &xlngError);

// The system's message text for an error number, with one trailing CR LF
// dropped; "" for a number the system has no text for.
std::u16string SystemErrorText(kernel32::DWORD xlngErrorNumber);

// Reader: unmaps a view; on false the caller reads the last-error value itself.
bool CallUnmapViewOfFileFlag(void *xlngViewAddress);

// Reader: maps a view. Returns its address and sets xstrError to "", or returns
// 0 with xstrError = "Error calling MapViewOfFile -- " and the system text.
void *CallMapViewOfFileText(kernel32::HANDLE xlngMappingHandle, kernel32::DWORD xlngDesiredAccess,
                            kernel32::DWORD xlngFileOffsetHigh, kernel32::DWORD xlngFileOffsetLow,
                            kernel32::DWORD xlngNumberOfBytesToMap, std::u16string &xstrError);

// Reader: opens an existing named mapping. True with the handle in
// xlngMappingHandle (xstrError untouched), or false with xlngMappingHandle 0 and
// xstrError = "Error calling OpenAlreadyMappedFile -- " and the system text.
bool CallOpenFileMappingText(kernel32::DWORD xlngDesiredAccess, kernel32::BOOL xbolInheritHandle,
                             const std::u16string &xstrMappingName,
                             kernel32::HANDLE &xlngMappingHandle, std::u16string &xstrError);

} // namespace engine
