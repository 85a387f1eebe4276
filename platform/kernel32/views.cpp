// SPDX-License-Identifier: MIT
// MapViewOfFile and UnmapViewOfFile: views are real mappings of the object's
// memory, registered by address so that any address inside one names it.
#include "platform/kernel32/detail/internal.h"
#include "platform/kernel32/detail/log.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kernel32 {
namespace detail {
namespace {

struct View {
  std::size_t length;
  std::shared_ptr<Section> section; // keeps a delete-on-close file held while mapped
};

struct Views {
  std::mutex mutex;
  std::map<std::uintptr_t, View> byBase;
};

Views &AllViews();

// A forked child's inherited views are not its to release (see the handle
// table); it forgets them, keeping the mappings the kernel gave it.
void ForgetViewsAfterFork() {
  Views &v = AllViews();
  new (&v.mutex) std::mutex;
  auto *inherited = new std::map<std::uintptr_t, View>;
  inherited->swap(v.byBase);
}

Views &AllViews() {
  static Views *instance = [] {
    auto *created = new Views; // never destroyed: views may outlive static destructors
    ::pthread_atfork(nullptr, nullptr, ForgetViewsAfterFork);
    return created;
  }();
  return *instance;
}

} // namespace

void ReleaseViewsAtExit() {
  Views &v = AllViews();
  std::map<std::uintptr_t, View> all;
  {
    std::lock_guard lock(v.mutex);
    all.swap(v.byBase);
  }
  // The memory stays mapped for threads still running; only the objects'
  // holds on names and files go.
  all.clear();
}
} // namespace detail

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  using namespace detail;
  auto object = FindHandleOf<MappingObject>(hFileMappingObject);
  if (!object) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // No access at all maps a view that cannot be touched, as the platform does.
  if ((dwDesiredAccess != 0 && (dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0) ||
      (dwDesiredAccess & ~FILE_MAP_ALL_ACCESS) != 0) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !object->canWrite) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const Section &section = *object->section;
  const std::uint64_t offset = (std::uint64_t{dwFileOffsetHigh} << 32) | dwFileOffsetLow;
  if (offset % ALLOCATION_GRANULARITY != 0) {
    SetError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= section.size) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::uint64_t available = section.size - offset;
  // A view of page-file memory may reach to the end of the object's last page;
  // one of a file only to the object's end.
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t limit =
      section.backing ? available : (section.size + page - 1) / page * page - offset;
  if (dwNumberOfBytesToMap > limit) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::size_t length =
      dwNumberOfBytesToMap == 0 ? static_cast<std::size_t>(available) : dwNumberOfBytesToMap;
  const int protection = dwDesiredAccess == 0 ? PROT_NONE : PROT_READ | (write ? PROT_WRITE : 0);
  void *base = ::mmap(nullptr, length, protection, MAP_SHARED, object->MemoryFd(),
                      static_cast<off_t>(section.dataOffset + offset));
  if (base == MAP_FAILED) {
    SetError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(errno));
    return nullptr;
  }
  Views &v = AllViews();
  std::lock_guard lock(v.mutex);
  v.byBase[reinterpret_cast<std::uintptr_t>(base)] = View{length, object->section};
  return base;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  using namespace detail;
  const auto address = reinterpret_cast<std::uintptr_t>(lpBaseAddress);
  std::shared_ptr<Section> released;
  {
    Views &v = AllViews();
    std::lock_guard lock(v.mutex);
    auto it = v.byBase.upper_bound(address);
    if (it == v.byBase.begin() || address == 0) {
      SetError(ERROR_INVALID_ADDRESS);
      return 0;
    }
    --it;
    if (address >= it->first + it->second.length) {
      SetError(ERROR_INVALID_ADDRESS);
      return 0;
    }
    // Unmapping a range that was mapped whole does not fail; should it, the
    // view still leaves the registry, and the warning says what stays mapped.
    if (::munmap(reinterpret_cast<void *>(it->first), it->second.length) != 0) {
      const int error = errno;
      // strerror's buffer is shared by every thread; this text is a constant.
      const char *description = ::strerrordesc_np(error);
      LogWarning("UnmapViewOfFile: munmap of %zu bytes at %p failed: errno %d: %s",
                 static_cast<std::size_t>(it->second.length), reinterpret_cast<void *>(it->first),
                 error, description ? description : "unknown error");
    }
    released = std::move(it->second.section);
    v.byBase.erase(it);
  }
  // The last view of a closed object releases its memory and backing file
  // outside the registry's lock.
  released.reset();
  return 1;
}

} // namespace kernel32
