// SPDX-License-Identifier: MIT
// The user's own directories: the temporary directory, made private and
// checked as the namespace directory is, and the refusal of files that another
// user may have planted in a directory that others may write.
#include "platform/kernel32/detail/file_names.h"
#include "platform/kernel32/detail/internal.h"
#include "platform/kernel32/detail/log.h"
#include "platform/kernel32/detail/other_users.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kernel32::detail {
namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    return found->pw_name;
  }
  std::string number = "#";
  number += std::to_string(uid);
  return number;
}

} // namespace

std::string ParentDirectory(const char *path) {
  const std::string text(path);
  const auto slash = text.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : text.substr(0, slash);
}

// The path as a shell reads it back: quoted when it holds anything but the
// characters of plain names.
std::string ShellWord(const std::string &path) {
  if (path.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
      std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  for (const char c : path) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string ForeignDirectoryDetail(const std::string &path, const char *purpose, uid_t owner,
                                   mode_t mode) {
  const std::string shown = ShownName(path);
  std::string text = shown + ", the directory of this user's " + purpose + ", ";
  // The superuser's, where the user's own belongs: left by a program run as
  // root with the user's environment (sudo -E). Only the superuser can take it
  // away again.
  if (owner == 0 && ::geteuid() != 0) {
    return text + "belongs to user " + UserName(owner) + " (uid 0). To remove it: sudo rm -r " +
           ShellWord(shown);
  }
  if (owner != ::geteuid()) {
    return text + "belongs to user " + UserName(owner) + " (uid " + std::to_string(owner) + ").";
  }
  if ((mode & 0022) != 0) {
    return text + "may be written by other users.";
  }
  return text + "is not a directory.";
}

bool IsPrivateDirectory(const struct stat &st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

bool OwnPrivateDirectory(const std::string &path, const char *purpose) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    SetError(ErrorFromErrno(errno));
    return false;
  }
  if (!IsPrivateDirectory(st)) {
    RefuseDirectory(path, purpose);
    return false;
  }
  return true;
}

void RefuseDirectory(const std::string &path, const char *purpose) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !IsPrivateDirectory(st)) {
    SetErrorWithDetail(ERROR_ACCESS_DENIED,
                       ForeignDirectoryDetail(path, purpose, st.st_uid, st.st_mode));
    return;
  }
  SetError(ERROR_ACCESS_DENIED);
}

bool UserTempDirectory(std::string &path) {
  const char *tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir) {
    if (CodePageName(tmpdir)) {
      path = tmpdir;
      if (path.back() != '/') {
        path += '/';
      }
      return true;
    }
    // A name the caller could not be given, or one changed on its way back in,
    // would be another directory: the layer's own is one it can always name.
    LogWarning("TMPDIR %s has a name that code page %u cannot hold; temporary files go to the "
               "user's own directory of the layer instead",
               tmpdir, GetACP());
  }
  // The runtime directory is the user's alone, so no one can take the name
  // first; without one (or with one the page cannot name), a name of the
  // user's own in /tmp, checked.
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  path = runtime && runtime[0] == '/' && CodePageName(runtime)
             ? std::string(runtime) + "/tessel-tmp"
             : "/tmp/tessel-tmp-" + std::to_string(::geteuid());
  if (!OwnPrivateDirectory(path, "temporary files")) {
    return false;
  }
  path += '/';
  return true;
}

bool RefusePlantedFile(const char *path, const struct stat &file) {
  if (file.st_uid == ::geteuid()) {
    return false;
  }
  struct stat dir;
  if (::stat(ParentDirectory(path).c_str(), &dir) != 0) {
    return false;
  }
  // Whoever may write the directory may have put the file there, or may swap
  // it at will, sticky bit or not. In a sticky directory the directory's owner
  // alone can still do either, so a file of theirs is theirs to share (as the
  // kernel's protected_regular has it).
  if ((dir.st_mode & 0022) == 0) {
    return false;
  }
  if ((dir.st_mode & S_ISVTX) != 0 && file.st_uid == dir.st_uid) {
    return false;
  }
  SetErrorWithDetail(ERROR_ACCESS_DENIED,
                     ShownName(path) + " belongs to user " + UserName(file.st_uid) + " (uid " +
                         std::to_string(file.st_uid) +
                         ") in a directory that other users may write: it is not opened for "
                         "writing.");
  return true;
}

} // namespace kernel32::detail
