// SPDX-License-Identifier: MIT
// The per-thread last-error value, and the translation of errno values into
// the layer's numbers.
#include "platform/kernel32/detail/internal.h"

#include <cerrno>
#include <string>
#include <utility>

namespace kernel32 {
namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
// The detail of the standing value, and the value it belongs to.
thread_local std::string lastDetail;
thread_local DWORD detailCode = ERROR_SUCCESS;
} // namespace

DWORD GetLastError() {
  return lastError;
}
void SetLastError(DWORD dwErrCode) {
  // A caller that puts back the value it read keeps its detail.
  if (dwErrCode != detailCode) {
    lastDetail.clear();
  }
  lastError = dwErrCode;
}

namespace detail {

void SetError(DWORD code) {
  lastError = code;
  lastDetail.clear();
}

void SetErrorWithDetail(DWORD code, std::string detail) {
  lastError = code;
  detailCode = code;
  lastDetail = std::move(detail);
}

const std::string &ErrorDetail(DWORD code) {
  static const std::string kNone;
  return code == lastError && code == detailCode ? lastDetail : kNone;
}

DWORD ErrorFromErrno(int err) {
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
