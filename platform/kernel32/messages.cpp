// SPDX-License-Identifier: MIT
// FormatMessageA: the texts of every number this layer and the automation
// layer produce, in the platform's plain style, each ending in CR LF.
#include "platform/kernel32/internal.h"

#include <cstring>

namespace kernel32 {
namespace {

struct Message {
  DWORD number;
  const char *text;
};

constexpr Message messages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available to complete this operation.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The file cannot be opened because another process has it open in a way that does not "
     "allow it.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer passed to the call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The file name, directory name or object name is not valid.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create the object: it already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or object name is too long.\r\n"},
    {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "There is no message text for this message number.\r\n"},
    {ERROR_INVALID_ADDRESS, "Attempt to access an invalid address.\r\n"},
    {ERROR_NOACCESS, "Invalid access to memory location.\r\n"},
    {ERROR_FILE_INVALID, "The file is empty or no longer valid for this operation.\r\n"},
    {ERROR_MAPPED_ALIGNMENT,
     "The file offset is not a multiple of the allocation granularity.\r\n"},
    // The automation layer's HRESULT numbers.
    {0x80004001, "Not implemented.\r\n"},
    {0x80004002, "No such interface supported.\r\n"},
    {0x80004005, "Unspecified error.\r\n"},
    {0x80010001, "Call was rejected by callee.\r\n"},
    {0x80010105, "The server threw an exception.\r\n"},
    {0x80010108, "The object invoked has disconnected from its clients.\r\n"},
    {0x8001011F, "This operation returned because the timeout period expired.\r\n"},
    {0x80020003, "Member not found.\r\n"},
    {0x80020005, "Type mismatch.\r\n"},
    {0x80020006, "Unknown name.\r\n"},
    {0x8002000E, "Invalid number of parameters.\r\n"},
    {0x80040154, "Class not registered.\r\n"},
    {0x80070005, "Access is denied.\r\n"},
    {0x80070057, "The parameter is incorrect.\r\n"},
    {0x800706BA, "The RPC server is unavailable.\r\n"},
    {0x800706BE, "The remote procedure call failed.\r\n"},
    {0x80080005, "Server execution failed.\r\n"},
};

} // namespace

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                     void *Arguments) {
  constexpr DWORD width_mask = 0xFF; // line-width requests change nothing in one-line texts
  if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
      (dwFlags & ~(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | width_mask)) != 0 ||
      Arguments != nullptr || lpBuffer == nullptr) {
    detail::set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const Message &message : messages) {
    if (message.number != dwMessageId)
      continue;
    const std::size_t length = std::strlen(message.text);
    if (length + 1 > nSize) {
      detail::set_error(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(lpBuffer, message.text, length + 1);
    return static_cast<DWORD>(length);
  }
  detail::set_error(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

} // namespace kernel32
