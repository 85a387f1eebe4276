// SPDX-License-Identifier: MIT
// The system calls of the kernel32 layer's mapping cycle, each timed on its
// own in a directory like the namespace (on the runtime directory's file
// system, tmpfs on a desktop), with the calls they replaced beside them: the
// cost of each property the cycle keeps. The baseline is the cheapest call
// there is (getppid), in the same run. Calls that cannot run alone (an open
// needs its close, a link its unlink) are timed as that pair.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHeaderBytes = 848; // a page-file entry's header
constexpr off_t kEntryBytes = 4096 + 128 * 1024;

// A private directory with one entry ("m-entry", its memory reserved) held
// open with a shared lock, as a handle holds it.
struct Namespace {
  std::string path;
  int dir = -1;
  int entry = -1;
  int second = -1; // another holder's descriptor of the entry

  Namespace() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime && *runtime ? runtime : "/dev/shm") + "/calls-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::abort();
    }
    path = pattern;
    dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    entry = ::openat(dir, "m-entry", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (dir < 0 || entry < 0 || ::posix_fallocate(entry, 0, kEntryBytes) != 0) {
      std::abort();
    }
    ::flock(entry, LOCK_SH);
    second = ::openat(dir, "m-entry", O_RDWR | O_CLOEXEC);
    ::flock(second, LOCK_SH);
  }
  ~Namespace() {
    ::close(second);
    ::close(entry);
    ::unlinkat(dir, "m-entry", 0);
    ::close(dir);
    ::rmdir(path.c_str());
  }
};

Namespace &Space() {
  static Namespace space;
  return space;
}

void BaselineGetppid(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(::getppid());
  }
}

// Read once per process now; was two calls a cycle (the held directory's
// check at the create and at the last close).
void OwnerGeteuid(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(::geteuid());
  }
}

// The held namespace directory checked against what its path names now.
void HeldDirectoryLstat(benchmark::State &state) {
  struct stat st;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::lstat(Space().path.c_str(), &st));
  }
}

// The probe for an existing name, as it was: an open that fails.
void ProbeWasOpenatMissing(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ::openat(Space().dir, "m-missing", O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  }
}

// The probe as it is: a lookup that fails.
void ProbeFstatatMissing(benchmark::State &state) {
  struct stat st;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::fstatat(Space().dir, "m-missing", &st, AT_SYMLINK_NOFOLLOW));
  }
}

// The commit limit: what the namespace's file system can still hold.
void CommitFstatfs(benchmark::State &state) {
  struct statfs fs;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::fstatfs(Space().dir, &fs));
  }
}

// The commit limit: the free memory, a lower bound of the available.
void CommitSysinfo(benchmark::State &state) {
  struct sysinfo info;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::sysinfo(&info));
  }
}

// The unnamed file a new entry is filled in before it is published (with the
// close that the handle's last close pays).
void PublishTmpfileOpenClose(benchmark::State &state) {
  for (auto _ : state) {
    ::close(::openat(Space().dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  }
}

// The header of a new entry, one write.
void PublishPwritevHeader(benchmark::State &state) {
  char header[kHeaderBytes] = "tessel-mapping3";
  struct iovec part = {header, sizeof header};
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pwritev(Space().second, &part, 1, 0));
  }
}

// The crash-safe publish (linkat) and the removal of the name at the last
// close (unlinkat), as one pair.
void PublishLinkatUnlinkat(benchmark::State &state) {
  const int fd = ::openat(Space().dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  for (auto _ : state) {
    ::linkat(fd, "", Space().dir, "m-linked", AT_EMPTY_PATH);
    ::unlinkat(Space().dir, "m-linked", 0);
  }
  ::close(fd);
}

// The holder's shared lock (taken again on a held lock: the same call).
void HolderFlockShared(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(::flock(Space().second, LOCK_SH | LOCK_NB));
  }
}

// The probe for a dead entry at an open, and the close of a handle that is
// not the last holder: an exclusive lock that fails.
void HolderFlockExclusiveFails(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(::flock(Space().second, LOCK_EX | LOCK_NB));
  }
  ::flock(Space().second, LOCK_SH);
}

// The identity of the held descriptor (after the publish; at an open, with
// its link count, in place of fstat + fstatat).
void IdentityFstat(benchmark::State &state) {
  struct stat st;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::fstat(Space().entry, &st));
  }
}

// That a name still names the inode held (before the last close's unlink;
// at an open, it was the second of fstat + fstatat).
void IdentityFstatatExisting(benchmark::State &state) {
  struct stat st;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::fstatat(Space().dir, "m-entry", &st, AT_SYMLINK_NOFOLLOW));
  }
}

// An opener reads the header and checks the recorded name.
void OpenPreadHeader(benchmark::State &state) {
  char header[kHeaderBytes];
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pread(Space().entry, header, sizeof header, 0));
  }
}

// The view itself (64 KiB after the header page), map and unmap.
void ViewMmapMunmap(benchmark::State &state) {
  for (auto _ : state) {
    void *view = ::mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, Space().entry, 4096);
    ::munmap(view, 65536);
  }
}

BENCHMARK(BaselineGetppid);
BENCHMARK(OwnerGeteuid);
BENCHMARK(HeldDirectoryLstat);
BENCHMARK(ProbeWasOpenatMissing);
BENCHMARK(ProbeFstatatMissing);
BENCHMARK(CommitFstatfs);
BENCHMARK(CommitSysinfo);
BENCHMARK(PublishTmpfileOpenClose);
BENCHMARK(PublishPwritevHeader);
BENCHMARK(PublishLinkatUnlinkat);
BENCHMARK(HolderFlockShared);
BENCHMARK(HolderFlockExclusiveFails);
BENCHMARK(IdentityFstat);
BENCHMARK(IdentityFstatatExisting);
BENCHMARK(OpenPreadHeader);
BENCHMARK(ViewMmapMunmap);

} // namespace

BENCHMARK_MAIN();
