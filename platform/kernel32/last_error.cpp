// SPDX-License-Identifier: MIT
// The per-thread last-error value, and the translation of errno values into
// the layer's numbers.
#include "platform/kernel32/internal.h"

#include <cerrno>
#include <string>
#include <utility>

namespace kernel32 {
namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
// The detail of the standing value, and the value it belongs to.
thread_local std::string last_detail;
thread_local DWORD detail_code = ERROR_SUCCESS;
} // namespace

DWORD GetLastError() {
  return last_error;
}
void SetLastError(DWORD dwErrCode) {
  // A caller that puts back the value it read keeps its detail.
  if (dwErrCode != detail_code)
    last_detail.clear();
  last_error = dwErrCode;
}

namespace detail {

void set_error(DWORD code) {
  last_error = code;
  last_detail.clear();
}

void set_error_with_detail(DWORD code, std::string detail) {
  last_error = code;
  detail_code = code;
  last_detail = std::move(detail);
}

const std::string &error_detail(DWORD code) {
  static const std::string none;
  return code == last_error && code == detail_code ? last_detail : none;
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
