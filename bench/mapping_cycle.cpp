// SPDX-License-Identifier: MIT
#include "bench/mapping_cycle.h"

#include "platform/kernel32/kernel32.h"

#include <QSharedMemory>
#include <QString>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace bench {
namespace {

namespace ipc = boost::interprocess;

// Runs one create or open cycle through a chosen shared-memory API. CreateCycle and OpenCycle only
// dispatch on the kind. Each creating function writes kMark to byte 0, calls whileMapped while
// name and view both exist, then releases; the matching open function looks for kMark during that
// call. The two sides share nothing but the named object. Failures come back as false, Boost's
// exceptions included.
constexpr char kMark = 'T';

bool Kernel32Create(const std::string &name, const std::function<bool()> &whileMapped) {
  kernel32::HANDLE mapping =
      kernel32::CreateFileMappingA(kernel32::INVALID_HANDLE_VALUE, nullptr,
                                   kernel32::PAGE_READWRITE, 0, kObjectBytes, name.c_str());
  if (!mapping) {
    return false;
  }
  void *view = kernel32::MapViewOfFile(mapping, kernel32::FILE_MAP_ALL_ACCESS, 0, 0, kViewBytes);
  bool ok = view != nullptr;
  if (ok) {
    *static_cast<volatile char *>(view) = kMark;
    ok = whileMapped();
    ok = kernel32::UnmapViewOfFile(view) && ok;
  }
  return kernel32::CloseHandle(mapping) && ok;
}

bool Kernel32Open(const std::string &name) {
  kernel32::HANDLE mapping = kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, name.c_str());
  if (!mapping) {
    return false;
  }
  void *view = kernel32::MapViewOfFile(mapping, kernel32::FILE_MAP_READ, 0, 0, kViewBytes);
  bool ok = view != nullptr && *static_cast<volatile const char *>(view) == kMark;
  if (view) {
    ok = kernel32::UnmapViewOfFile(view) && ok;
  }
  return kernel32::CloseHandle(mapping) && ok;
}

std::string PosixName(const std::string &name) {
  return "/" + name;
}

// reserve: the memory is allocated at creation (posix_fallocate), so a full
// tmpfs fails here rather than as SIGBUS in a view; otherwise only sized.
bool PosixCreate(const std::string &name, const std::function<bool()> &whileMapped, bool reserve) {
  const std::string path = PosixName(name);
  const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    return false;
  }
  bool ok =
      reserve ? ::posix_fallocate(fd, 0, kObjectBytes) == 0 : ::ftruncate(fd, kObjectBytes) == 0;
  void *view =
      ok ? ::mmap(nullptr, kViewBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ok = view != MAP_FAILED;
  if (ok) {
    *static_cast<volatile char *>(view) = kMark;
    ok = whileMapped();
    ok = ::munmap(view, kViewBytes) == 0 && ok;
  }
  ok = ::close(fd) == 0 && ok;
  return ::shm_unlink(path.c_str()) == 0 && ok;
}

bool PosixOpen(const std::string &name) {
  const int fd = ::shm_open(PosixName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) {
    return false;
  }
  void *view = ::mmap(nullptr, kViewBytes, PROT_READ, MAP_SHARED, fd, 0);
  bool ok = view != MAP_FAILED && *static_cast<volatile const char *>(view) == kMark;
  if (view != MAP_FAILED) {
    ok = ::munmap(view, kViewBytes) == 0 && ok;
  }
  return ::close(fd) == 0 && ok;
}

bool BoostCreate(const std::string &name, const std::function<bool()> &whileMapped) {
  bool ok = false;
  try {
    ipc::shared_memory_object object(ipc::create_only, name.c_str(), ipc::read_write);
    object.truncate(kObjectBytes);
    {
      ipc::mapped_region region(object, ipc::read_write, 0, kViewBytes);
      *static_cast<volatile char *>(region.get_address()) = kMark;
      ok = whileMapped();
    }
  } catch (const ipc::interprocess_exception &) {
    ok = false;
  }
  // Destroying a shared_memory_object closes it but keeps the name, hence the explicit remove,
  // placed after whileMapped so that BoostOpen can still find it.
  return ipc::shared_memory_object::remove(name.c_str()) && ok;
}

bool BoostOpen(const std::string &name) {
  try {
    ipc::shared_memory_object object(ipc::open_only, name.c_str(), ipc::read_only);
    ipc::mapped_region region(object, ipc::read_only, 0, kViewBytes);
    return *static_cast<volatile const char *>(region.get_address()) == kMark;
  } catch (const ipc::interprocess_exception &) {
    return false;
  }
}

// QSharedMemory cannot map part of a segment: it maps all 128 KiB. Its second
// object stands for the second user of the name within the process.
bool QtCreate(const std::string &name, const std::function<bool()> &whileMapped) {
  QSharedMemory memory(QString::fromStdString(name));
  if (!memory.create(static_cast<qsizetype>(kObjectBytes))) {
    return false;
  }
  *static_cast<volatile char *>(memory.data()) = kMark;
  bool ok = whileMapped();
  return memory.detach() && ok;
}

bool QtOpen(const std::string &name) {
  QSharedMemory memory(QString::fromStdString(name));
  if (!memory.attach(QSharedMemory::ReadOnly)) {
    return false;
  }
  const bool ok = *static_cast<volatile const char *>(memory.constData()) == kMark;
  return memory.detach() && ok;
}

} // namespace

// These strings also travel to the opener process, which reads kind and name as
// whitespace-separated words, so they must contain no spaces.
const char *KindName(MappingKind kind) {
  switch (kind) {
  case MappingKind::Kernel32:
    return "kernel32";
  case MappingKind::Posix:
    return "posix";
  case MappingKind::PosixFallocate:
    return "posix_fallocate";
  case MappingKind::Boost:
    return "boost";
  case MappingKind::Qt:
    return "qt";
  }
  return "";
}

// Matching against KindName keeps both directions in step, but a new kind must be added to this
// list too. When nothing matches, kind keeps its old value.
bool KindFromName(const std::string &name, MappingKind &kind) {
  for (MappingKind candidate : {MappingKind::Kernel32, MappingKind::Posix,
                                MappingKind::PosixFallocate, MappingKind::Boost, MappingKind::Qt}) {
    if (name == KindName(candidate)) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

bool CreateCycle(MappingKind kind, const std::string &name,
                 const std::function<bool()> &whileMapped) {
  switch (kind) {
  case MappingKind::Kernel32:
    return Kernel32Create(name, whileMapped);
  case MappingKind::Posix:
    return PosixCreate(name, whileMapped, false);
  case MappingKind::PosixFallocate:
    return PosixCreate(name, whileMapped, true);
  case MappingKind::Boost:
    return BoostCreate(name, whileMapped);
  case MappingKind::Qt:
    return QtCreate(name, whileMapped);
  }
  return false;
}

bool OpenCycle(MappingKind kind, const std::string &name) {
  switch (kind) {
  case MappingKind::Kernel32:
    return Kernel32Open(name);
  // Reserving memory matters only at creation, so both POSIX kinds open alike.
  case MappingKind::Posix:
  case MappingKind::PosixFallocate:
    return PosixOpen(name);
  case MappingKind::Boost:
    return BoostOpen(name);
  case MappingKind::Qt:
    return QtOpen(name);
  }
  return false;
}

} // namespace bench
