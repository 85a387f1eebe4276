// SPDX-License-Identifier: MIT
// FormatMessageA: the texts of every number this layer and the automation
// layer produce, in the platform's own (documented) words, each ending in CR
// LF: one table of number and text.
#include "platform/kernel32/detail/internal.h"

#include <cstring>
#include <string>

namespace kernel32 {
namespace {

// Turns a message number into text in the caller's buffer. FormatMessageA checks the flags and
// pointers, walks kMessages for the number, and has WithDetail work the detail of the standing
// failure into the text where there is room. It then copies the result with its terminator and
// returns the length without it. Each refusal sets the last error, returns 0 and leaves the buffer
// unwritten. Nothing is stored here between calls; the detail comes from ErrorDetail.
struct Message {
  DWORD number;
  // Must end in CR LF: WithDetail cuts the last two characters without looking at them.
  const char *text;
};

// An HRESULT as the message number it is looked up by.
constexpr DWORD Hr(std::int32_t number) {
  // The cast wraps modulo 2^32, so a negative number keeps its bits: -2147467259 becomes
  // 0x80004005, the form a caller passes as dwMessageId.
  return static_cast<DWORD>(number);
}

// Searched from the top and the first match wins, so a second row with the same number would never
// be reached.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY,
     "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    // Its inserts stay as they are: the layer takes no arguments.
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for "
     "%2.\r\n"},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address.\r\n"},
    {ERROR_NOACCESS, "Invalid access to memory location.\r\n"},
    {ERROR_INVALID_FLAGS, "Invalid flags.\r\n"},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is no longer "
     "valid.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_MAPPED_ALIGNMENT,
     "The base address or the file offset specified does not have the proper alignment.\r\n"},
    {ERROR_COMMITMENT_LIMIT, "The paging file is too small for this operation to complete.\r\n"},
    // The automation layer's HRESULT numbers.
    {Hr(hresult::E_NOTIMPL), "Not implemented.\r\n"},
    {Hr(hresult::E_NOINTERFACE), "No such interface supported.\r\n"},
    {Hr(hresult::E_ABORT), "Operation aborted.\r\n"},
    {Hr(hresult::E_FAIL), "Unspecified error.\r\n"},
    {Hr(hresult::RPC_E_CALL_REJECTED), "Call was rejected by callee.\r\n"},
    {Hr(hresult::RPC_E_SERVERFAULT), "The server threw an exception.\r\n"},
    {Hr(hresult::RPC_E_DISCONNECTED), "The object invoked has disconnected from its clients.\r\n"},
    {Hr(hresult::RPC_E_TIMEOUT), "This operation returned because the timeout period expired.\r\n"},
    {Hr(hresult::DISP_E_MEMBERNOTFOUND), "Member not found.\r\n"},
    {Hr(hresult::DISP_E_TYPEMISMATCH), "Type mismatch.\r\n"},
    {Hr(hresult::DISP_E_UNKNOWNNAME), "Unknown name.\r\n"},
    {Hr(hresult::DISP_E_BADPARAMCOUNT), "Invalid number of parameters.\r\n"},
    {Hr(hresult::REGDB_E_CLASSNOTREG), "Class not registered.\r\n"},
    {Hr(hresult::E_ACCESSDENIED), "Access is denied.\r\n"},
    {Hr(hresult::E_OUTOFMEMORY),
     "Not enough memory resources are available to complete this operation.\r\n"},
    {Hr(hresult::E_INVALIDARG), "The parameter is incorrect.\r\n"},
    {Hr(hresult::RPC_S_SERVER_UNAVAILABLE), "The RPC server is unavailable.\r\n"},
    {Hr(hresult::RPC_S_CALL_FAILED), "The remote procedure call failed.\r\n"},
    {Hr(hresult::CO_E_SERVER_EXEC_FAILURE), "Server execution failed.\r\n"},
};

// The number's text, with the detail of the standing failure when it is this
// number and the whole fits the caller's buffer.
std::string WithDetail(const char *text, DWORD number, DWORD size) {
  const std::string &detail = detail::ErrorDetail(number);
  std::string plain(text);
  // The length is unsigned: below two characters, size() - 2 would wrap to a huge count and cut
  // nothing.
  if (detail.empty() || plain.size() < 2) {
    return plain;
  }
  // The detail goes before the line end, so the text stays one line: "Access is denied." + " " +
  // detail + CR LF.
  std::string detailed = plain.substr(0, plain.size() - 2) + " " + detail + "\r\n";
  // The extra 1 is the terminator. "Access is denied." with CR LF is 19 characters; an
  // 11-character detail makes 31, so it needs a size of 32. With less, the detail is dropped
  // whole, and never makes a call fail that the plain text would satisfy.
  return detailed.size() + 1 <= size ? detailed : plain;
}

} // namespace

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                     void *Arguments) {
  constexpr DWORD kWidthMask = 0xFF; // line-width requests change nothing in one-line texts
  // FORMAT_MESSAGE_IGNORE_INSERTS is accepted but not required, since inserts are copied as they
  // stand either way. Other flags are refused, among them FORMAT_MESSAGE_ALLOCATE_BUFFER, under
  // which lpBuffer would be the address of a pointer and not the buffer itself.
  if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
      (dwFlags & ~(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | kWidthMask)) != 0 ||
      Arguments != nullptr || lpBuffer == nullptr) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const Message &message : kMessages) {
    if (message.number != dwMessageId) {
      continue;
    }
    const std::string text = WithDetail(message.text, dwMessageId, nSize);
    const std::size_t length = text.size();
    // Only a plain text can be too long here, as WithDetail has already measured the detailed one.
    // A 19-character text fails with nSize 19 and fits with 20; an nSize of 0 always fails.
    if (length + 1 > nSize) {
      detail::SetError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(lpBuffer, text.c_str(), length + 1);
    return static_cast<DWORD>(length);
  }
  // This number has a row of its own, so a caller can look up the failure in turn.
  detail::SetError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

} // namespace kernel32
