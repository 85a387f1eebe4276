// SPDX-License-Identifier: MIT
// Page-file memory bounded like the platform's commit limit. The memory of a
// page-file object is tmpfs memory that no process is charged for, reserved
// whole at creation; a request that cannot be backed is refused before
// anything is allocated, so that it never reaches the kernel's out-of-memory
// killer, which would end other processes first.
//
// A request must fit what the system could back now (the headroom of every
// memory cgroup above this process that has a limit, and the available
// memory); a named one must also fit the namespace's file system, and with
// the user's other named objects stay within the user's own limit.
#include "platform/kernel32/detail/internal.h"
#include "platform/kernel32/detail/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <linux/magic.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace kernel32::detail {
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
constexpr char kUserLimitVariable[] = "TESSEL_KERNEL32_PAGE_FILE_LIMIT";

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > kUnlimited / b ? kUnlimited : a * b;
}

// A number at the start of a small kernel file ("max" and anything else that
// is not a number: unlimited).
std::uint64_t ReadNumber(int fd) {
  char text[64];
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) {
    return kUnlimited;
  }
  text[got] = '\0';
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end == text || errno != 0 ? kUnlimited : value;
}

// One level of this process's memory cgroup that has a limit of its own.
struct CgroupLevel {
  Fd limit;
  Fd usage;
};

// The cgroup levels with a limit, found once per process: the cgroup files
// are kept open, so a check costs one read per level and none without one.
struct Cgroups {
  std::vector<CgroupLevel> levels;
  std::uint64_t smallestLimit = kUnlimited;
};

// The memory cgroup of this process and its mount: the version 1 hierarchy
// when the memory controller is there, else the unified one.
bool CgroupOfProcess(std::string &root, std::string &path, bool &unified) {
  std::ifstream lines("/proc/self/cgroup");
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    if (controllers.find(",memory,") != std::string::npos) {
      root = "/sys/fs/cgroup/memory";
      path = line.substr(second + 1);
      unified = false;
      return true;
    }
    if (line.compare(0, 3, "0::") == 0) {
      root = "/sys/fs/cgroup";
      path = line.substr(second + 1);
      unified = true;
      found = true;
    }
  }
  return found;
}

Cgroups FindCgroups() {
  Cgroups found;
  std::string root, path;
  bool unified = false;
  if (!CgroupOfProcess(root, path, unified)) {
    return found;
  }
  const char *limitFile = unified ? "memory.max" : "memory.limit_in_bytes";
  const char *usageFile = unified ? "memory.current" : "memory.usage_in_bytes";
  // Version 1 writes "no limit" as a huge number rounded to pages.
  constexpr std::uint64_t kNoLimitAbove = std::uint64_t{1} << 60;
  // This level and every one above it, up to the hierarchy's root (a level
  // outside this process's view of the hierarchy is not there to open).
  while (true) {
    const std::string dir = root + (path == "/" ? "" : path);
    Fd limit(::open((dir + "/" + limitFile).c_str(), O_RDONLY | O_CLOEXEC));
    Fd usage(::open((dir + "/" + usageFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (limit.Valid() && usage.Valid()) {
      const std::uint64_t bytes = ReadNumber(limit.Get());
      if (bytes < kNoLimitAbove) {
        found.smallestLimit = std::min(found.smallestLimit, bytes);
        found.levels.push_back({std::move(limit), std::move(usage)});
      }
    }
    if (path.empty() || path == "/") {
      break;
    }
    const auto slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return found;
}

const Cgroups &ProcessCgroups() {
  static const Cgroups *const kCgroups = new Cgroups(FindCgroups()); // read at exit too
  return *kCgroups;
}

// MemAvailable of /proc/meminfo: the memory the system could give without
// swapping; unlimited when it cannot be read.
std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") {
      return SaturatingProduct(kilobytes, 1024);
    }
  }
  LogWarning("page-file memory: no MemAvailable in /proc/meminfo; not bounded by it");
  return kUnlimited;
}

// Whether the system could back bytes more of memory now.
bool SystemCanBack(std::uint64_t bytes) {
  for (const CgroupLevel &level : ProcessCgroups().levels) {
    const std::uint64_t limit = ReadNumber(level.limit.Get());
    const std::uint64_t usage = ReadNumber(level.usage.Get());
    if (limit != kUnlimited && (usage == kUnlimited || usage > limit || bytes > limit - usage)) {
      return false;
    }
  }
  // The free memory alone is a cheap lower bound of the available memory
  // (which adds what can be reclaimed); only a request above half of it reads
  // the exact figure.
  struct sysinfo info;
  if (::sysinfo(&info) == 0 && bytes <= SaturatingProduct(info.freeram, info.mem_unit) / 2) {
    return true;
  }
  return bytes <= AvailableMemory();
}

// The memory the system could back at most: the machine's, or the smallest
// limit of this process's memory cgroups; taken once per process.
std::uint64_t BackableTotal() {
  static const std::uint64_t kTotal = [] {
    struct sysinfo info;
    std::uint64_t total = kUnlimited;
    if (::sysinfo(&info) == 0) {
      total = SaturatingProduct(info.totalram, info.mem_unit);
    }
    return std::min(total, ProcessCgroups().smallestLimit);
  }();
  return kTotal;
}

// "2G", "512M", "64K" or plain bytes; false for anything else.
bool ParseSize(const char *text, std::uint64_t &bytes) {
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || text[0] == '-') {
    return false;
  }
  std::uint64_t scale = 1;
  switch (*end) {
  case '\0':
    break;
  case 'K':
  case 'k':
    scale = std::uint64_t{1} << 10;
    break;
  case 'M':
  case 'm':
    scale = std::uint64_t{1} << 20;
    break;
  case 'G':
  case 'g':
    scale = std::uint64_t{1} << 30;
    break;
  case 'T':
  case 't':
    scale = std::uint64_t{1} << 40;
    break;
  default:
    return false;
  }
  if (*end != '\0' && end[1] != '\0') {
    return false;
  }
  bytes = SaturatingProduct(value, scale);
  return true;
}

// The most page-file memory that one user's named objects may hold together:
// the variable's size when it is one, else half of what the system could back
// at most.
std::uint64_t UserPageFileLimit() {
  if (const char *text = std::getenv(kUserLimitVariable); text && *text) {
    std::uint64_t bytes = 0;
    if (ParseSize(text, bytes)) {
      return bytes;
    }
    static std::once_flag warned;
    std::call_once(warned, [text] {
      LogWarning("%s=%s is not a size (bytes, or a number with K, M, G or T); the default "
                 "limit holds",
                 kUserLimitVariable, text);
    });
  }
  // Half of what the system could back: one user's named objects, which
  // outlive their processes, never take all of it.
  return BackableTotal() / 2;
}

// The memory the entries of the namespace hold together (and a new entry
// being filled, which has no name yet, does not).
std::uint64_t NamespaceBytes(int dirfd) {
  Fd scan(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::uint64_t total = 0;
  alignas(struct dirent64) char buffer[4096];
  ssize_t length = 0;
  while (scan.Valid() && (length = ::getdents64(scan.Get(), buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto *item = reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += item->d_reclen;
      struct stat st;
      if (item->d_name[0] != '.' && ::fstatat(dirfd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
        total += static_cast<std::uint64_t>(st.st_blocks) * 512;
      }
    }
  }
  return total;
}

} // namespace

DWORD CheckPageFileCommit(int dirfd, std::uint64_t bytes) {
  if (dirfd < 0) {
    return SystemCanBack(bytes) ? ERROR_SUCCESS : ERROR_COMMITMENT_LIMIT;
  }
  struct statfs fs;
  if (::fstatfs(dirfd, &fs) != 0) {
    return ErrorFromErrno(errno);
  }
  const auto blockSize = static_cast<std::uint64_t>(fs.f_bsize);
  // A file system that reports no size (ramfs) holds as much as memory does.
  if (fs.f_blocks != 0 && bytes > SaturatingProduct(fs.f_bavail, blockSize)) {
    return ERROR_COMMITMENT_LIMIT;
  }
  const bool inMemory = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
  if (inMemory && !SystemCanBack(bytes)) {
    return ERROR_COMMITMENT_LIMIT;
  }
  const std::uint64_t limit = UserPageFileLimit();
  if (bytes > limit) {
    return ERROR_COMMITMENT_LIMIT;
  }
  // Whatever the file system holds bounds what the namespace holds: only when
  // that bound does not settle it are the entries counted one by one.
  const std::uint64_t used = SaturatingProduct(fs.f_blocks - fs.f_bfree, blockSize);
  if (fs.f_blocks != 0 && used <= limit - bytes) {
    return ERROR_SUCCESS;
  }
  return NamespaceBytes(dirfd) <= limit - bytes ? ERROR_SUCCESS : ERROR_COMMITMENT_LIMIT;
}

} // namespace kernel32::detail
