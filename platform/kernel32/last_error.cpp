// SPDX-License-Identifier: MIT
// The per-thread last-error value, and the translation of errno values into
// the layer's numbers.
#include "platform/kernel32/internal.h"

#include <cerrno>

namespace kernel32 {
namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
} // namespace

DWORD GetLastError() {
  return last_error;
}
void SetLastError(DWORD dwErrCode) {
  last_error = dwErrCode;
}

namespace detail {

void set_error(DWORD code) {
  last_error = code;
}

DWORD error_from_errno(int err) {
  switch (err) {
  case 0:
    return ERROR_SUCCESS;
  case ENOENT:
    return ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
  case ETXTBSY:
    return ERROR_ACCESS_DENIED;
  case EEXIST:
    return ERROR_FILE_EXISTS;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case ELOOP:
    return ERROR_INVALID_NAME;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return ERROR_DISK_FULL;
  case ENOMEM:
  case EMFILE:
  case ENFILE:
    return ERROR_NOT_ENOUGH_MEMORY;
  case EBADF:
    return ERROR_INVALID_HANDLE;
  case EINVAL:
    return ERROR_INVALID_PARAMETER;
  case EWOULDBLOCK:
    return ERROR_SHARING_VIOLATION;
  default:
    return ERROR_ACCESS_DENIED;
  }
}

} // namespace detail
} // namespace kernel32
