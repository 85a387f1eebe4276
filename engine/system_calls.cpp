// SPDX-License-Identifier: MIT
#include "engine/system_calls.h"

#include "engine/single_byte_text.h"
#include "engine/system_call_seams.h"

#include <cstring>
#include <functional>
#include <vector>

namespace engine {

namespace {

using detail::FromSingleByte;
using detail::FromSingleByteInMemory;
using detail::NameToSingleByte;
using detail::ToSingleByteInMemory;

// A function-local static is built on first use, so the setter and the wrapper share one object
// through this reference. It starts empty, which selects the real call.
std::function<kernel32::BOOL(kernel32::HANDLE)> &CloseHandleReplacement() {
  static std::function<kernel32::BOOL(kernel32::HANDLE)> replacement;
  return replacement;
}

std::function<kernel32::BOOL(kernel32::LPCVOID)> &UnmapViewOfFileReplacement() {
  static std::function<kernel32::BOOL(kernel32::LPCVOID)> replacement;
  return replacement;
}

kernel32::BOOL UnmapView(kernel32::LPCVOID address) {
  if (const auto &replacement = UnmapViewOfFileReplacement()) {
    return replacement(address);
  }
  return kernel32::UnmapViewOfFile(address);
}

std::function<void(kernel32::DWORD)> &SleepReplacement() {
  static std::function<void(kernel32::DWORD)> replacement;
  return replacement;
}

// The system's texts are short; the rest is room for what the platform layer
// adds about the failure, which names a directory or file by its full path.
constexpr kernel32::DWORD kMessageBufferSize = 256 + 2 * 4096;

} // namespace

// Takes effect from the next CallCloseHandle and lasts until set again, so a test that installs a
// replacement has to restore the real call with an empty function.
void SetCloseHandleForTesting(std::function<kernel32::BOOL(kernel32::HANDLE)> replacement) {
  CloseHandleReplacement() = std::move(replacement);
}

void SetUnmapViewOfFileForTesting(std::function<kernel32::BOOL(kernel32::LPCVOID)> replacement) {
  UnmapViewOfFileReplacement() = std::move(replacement);
}

void SetSleepForTesting(std::function<void(kernel32::DWORD)> replacement) {
  SleepReplacement() = std::move(replacement);
}

kernel32::HANDLE CallCreateFile(const std::u16string &xstrFileName,
                                kernel32::DWORD xlngDesiredAccess, kernel32::DWORD xlngShareMode,
                                kernel32::DWORD xlngFlagsAndAttributes,
                                kernel32::DWORD &xlngLastError) {
  const std::string name = NameToSingleByte(xstrFileName);
  kernel32::HANDLE handle =
      kernel32::CreateFileA(name.c_str(), xlngDesiredAccess, xlngShareMode, nullptr,
                            kernel32::OPEN_ALWAYS, xlngFlagsAndAttributes, nullptr);
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, while the mapping calls report it as
  // null. Turning it into null lets callers test every handle the same way.
  if (handle == kernel32::INVALID_HANDLE_VALUE) {
    xlngLastError = kernel32::GetLastError();
    return nullptr;
  }
  // Set outright instead of read from the system: with OPEN_ALWAYS, opening an existing file
  // succeeds but leaves ERROR_ALREADY_EXISTS as the last-error value.
  xlngLastError = 0;
  return handle;
}

kernel32::HANDLE CallCreateFileMapping(kernel32::HANDLE xlngFileHandle,
                                       const std::u16string &xstrMappingName,
                                       kernel32::DWORD xlngMaximumSize,
                                       kernel32::DWORD &xlngLastError) {
  const std::string name = NameToSingleByte(xstrMappingName);
  kernel32::HANDLE mapping = kernel32::CreateFileMappingA(
      xlngFileHandle, nullptr, kernel32::PAGE_READWRITE, 0, xlngMaximumSize, name.c_str());
  // A name that already exists gives a valid handle together with ERROR_ALREADY_EXISTS. The handle
  // decides, so this case reports 0 and callers cannot tell an opened mapping from a new one.
  xlngLastError = mapping ? 0 : kernel32::GetLastError();
  return mapping;
}

// The two offset halves form one 64-bit offset: high 1 and low 0 start the view at 4 GiB. The
// offset must be a multiple of the system's allocation granularity, and a length of 0 maps through
// to the end of the mapping.
void *CallMapViewOfFile(kernel32::HANDLE xlngMappingHandle, kernel32::DWORD xlngDesiredAccess,
                        kernel32::DWORD xlngFileOffsetHigh, kernel32::DWORD xlngFileOffsetLow,
                        kernel32::DWORD xlngNumberOfBytesToMap, kernel32::DWORD &xlngLastError) {
  void *view = kernel32::MapViewOfFile(xlngMappingHandle, xlngDesiredAccess, xlngFileOffsetHigh,
                                       xlngFileOffsetLow, xlngNumberOfBytesToMap);
  xlngLastError = view ? 0 : kernel32::GetLastError();
  return view;
}

bool CallUnmapViewOfFile(void *xlngViewAddress, kernel32::DWORD &xlngLastError) {
  if (UnmapView(xlngViewAddress)) {
    xlngLastError = 0;
    return true;
  }
  xlngLastError = kernel32::GetLastError();
  return false;
}

kernel32::BOOL CallCloseHandle(kernel32::HANDLE xlngHandle) {
  if (const auto &replacement = CloseHandleReplacement()) {
    return replacement(xlngHandle);
  }
  return kernel32::CloseHandle(xlngHandle);
}

// The range is not checked here; the caller must keep address and length inside writable memory,
// such as its mapped view.
void CallZeroMemory(void *xlngAddress, kernel32::DWORD xlngLength) {
  kernel32::RtlZeroMemory(xlngAddress, xlngLength);
}

void CallSleep(kernel32::DWORD xlngMilliseconds) {
  if (const auto &replacement = SleepReplacement()) {
    // The replacement stands in for the pause, so the real Sleep is skipped and a test does not
    // wait.
    replacement(xlngMilliseconds);
    return;
  }
  kernel32::Sleep(xlngMilliseconds);
}

// The wrappers that take a name do not make this check themselves, so it has to come before them.
bool NameFitsCodePage(const std::u16string &xstrName) {
  return detail::HoldsExactly(xstrName);
}

// Drops the count of substituted characters: a text written with substitutes still returns true
// here.
bool CopyStringToMemory(void *xlngDestination, const std::u16string &xstrText,
                        kernel32::DWORD &xlngLastError) {
  std::size_t notAsTyped = 0;
  return CopyStringToMemory(xlngDestination, xstrText, xlngLastError, notAsTyped);
}

bool CopyStringToMemory(void *xlngDestination, const std::u16string &xstrText,
                        kernel32::DWORD &xlngLastError, std::size_t &xlngNotAsTyped) {
  // The conversion sets no error value of its own when it succeeds, so a value
  // left by an earlier call would otherwise pass for a failure of this copy.
  kernel32::SetLastError(0);
  // No size is passed along, so the destination must already have room for the whole converted
  // text.
  ToSingleByteInMemory(xstrText, static_cast<char *>(xlngDestination), xlngNotAsTyped);
  xlngLastError = kernel32::GetLastError();
  return xlngLastError == 0;
}

bool CopyMemoryToString(const void *xlngSource, std::u16string &xstrText,
                        kernel32::DWORD &xlngError) {
  kernel32::SetLastError(0);
  if (!FromSingleByteInMemory(static_cast<const char *>(xlngSource), xstrText)) {
    xlngError = kernel32::GetLastError();
    if (xlngError == 0) {
      xlngError = kernel32::ERROR_INVALID_PARAMETER;
    }
    xstrText.clear();
    return false;
  }
  xlngError = 0;
  return true;
}

std::u16string SystemErrorText(kernel32::DWORD xlngErrorNumber) {
  // Looking up a text must not change the error state that callers read next
  // (a clean-up reports the last-error value left by its releases).
  const kernel32::DWORD lastError = kernel32::GetLastError();
  std::vector<char> buffer(kMessageBufferSize, '\0');
  kernel32::FormatMessageA(kernel32::FORMAT_MESSAGE_FROM_SYSTEM |
                               kernel32::FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, xlngErrorNumber, 0, buffer.data(), kMessageBufferSize, nullptr);
  std::u16string text = FromSingleByte(buffer.data(), strnlen(buffer.data(), kMessageBufferSize));
  if (text.size() >= 2 && text.ends_with(u"\r\n")) {
    text.resize(text.size() - 2);
  }
  kernel32::SetLastError(lastError);
  return text;
}

bool CallUnmapViewOfFileFlag(void *xlngViewAddress) {
  return UnmapView(xlngViewAddress) != 0;
}

void *CallMapViewOfFileText(kernel32::HANDLE xlngMappingHandle, kernel32::DWORD xlngDesiredAccess,
                            kernel32::DWORD xlngFileOffsetHigh, kernel32::DWORD xlngFileOffsetLow,
                            kernel32::DWORD xlngNumberOfBytesToMap, std::u16string &xstrError) {
  void *view = kernel32::MapViewOfFile(xlngMappingHandle, xlngDesiredAccess, xlngFileOffsetHigh,
                                       xlngFileOffsetLow, xlngNumberOfBytesToMap);
  if (view) {
    xstrError.clear();
    return view;
  }
  // Taken before the message is built, because the calls made for that could change the last-error
  // value.
  const kernel32::DWORD error = kernel32::GetLastError();
  xstrError = u"Error calling MapViewOfFile -- " + SystemErrorText(error);
  return nullptr;
}

bool CallOpenFileMappingText(kernel32::DWORD xlngDesiredAccess, kernel32::BOOL xbolInheritHandle,
                             const std::u16string &xstrMappingName,
                             kernel32::HANDLE &xlngMappingHandle, std::u16string &xstrError) {
  const std::string name = NameToSingleByte(xstrMappingName);
  xlngMappingHandle =
      kernel32::OpenFileMappingA(xlngDesiredAccess, xbolInheritHandle, name.c_str());
  if (xlngMappingHandle) {
    return true;
  }
  const kernel32::DWORD error = kernel32::GetLastError();
  xstrError = u"Error calling OpenAlreadyMappedFile -- " + SystemErrorText(error);
  return false;
}

} // namespace engine
