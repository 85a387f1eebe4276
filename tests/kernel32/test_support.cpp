// SPDX-License-Identifier: MIT
// The scratch directories and file facts of the kernel32 tests.
#include "tests/kernel32/test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#ifdef _WIN32
#include "platform/kernel32/kernel32.h"
#else
#include <cerrno>
#include <dirent.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kernel32_test {

// Gives each test a new directory and removes it afterwards, and supplies the file, namespace and
// memory cgroup helpers that the tests share. The file helpers report trouble through plain values
// such as -1, an empty string or an empty list, so a test sees a failure only by checking the
// result. MemoryCgroup finds this process's own cgroup, makes a limited one below it and removes
// that in its destructor.
void ScratchTest::SetUp() {
#ifdef _WIN32
  // The platform's temporary directory, with a name no other test has.
  char base[kernel32::MAX_PATH];
  ASSERT_NE(kernel32::GetTempPathA(sizeof base, base), 0u);
  static unsigned counter = 0;
  std::error_code error;
  // create_directory returns false without an error when the name is taken, which moves on to the
  // next counter value; a real error ends the loop and fails the assertion below.
  do {
    dir_ = std::string(base) + "kernel32-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
  } while (!std::filesystem::create_directory(dir_, error) && !error);
  ASSERT_FALSE(error) << error.message();
#else
  const char *tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kernel32-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern holds the final name afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
#endif
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  // A test may have taken away its own rights to the directory, and remove_all could not empty it
  // without them.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

std::string NamespaceDir() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(runtime ? runtime : "") + "/tessel-kernel32";
}

// A directory that cannot be opened gives an empty list. The names come in readdir order, which is
// not sorted.
std::vector<std::string> NamespaceEntries() {
  std::vector<std::string> names;
#ifndef _WIN32 // the platform keeps named objects out of the file system
  DIR *dir = ::opendir(NamespaceDir().c_str());
  if (!dir) {
    return names;
  }
  while (struct dirent *item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.emplace_back(item->d_name);
    }
  }
  ::closedir(dir);
#endif
  return names;
}

#ifndef _WIN32
namespace {

bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path);
  out << text;
  // The kernel may refuse a value only when it is written. Without the flush that would happen in
  // the destructor, after the result was decided.
  out.flush();
  return static_cast<bool>(out);
}

unsigned long long ReadNumber(const std::string &path) {
  std::ifstream in(path);
  unsigned long long value = 0;
  in >> value;
  return value;
}

} // namespace

MemoryCgroup::MemoryCgroup(unsigned long long limitBytes) {
  std::ifstream lines("/proc/self/cgroup");
  std::string line, v1, v2;
  bool hasV2 = false;
  while (std::getline(lines, line)) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    // Each line has the form id:controllers:path. The added commas make the search match whole
    // names: "5:cpu,memory:/a" becomes ",cpu,memory," and yields the path "/a".
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    if (controllers.find(",memory,") != std::string::npos) {
      v1 = line.substr(second + 1);
    }
    if (line.compare(0, 3, "0::") == 0) {
      v2 = line.substr(second + 1);
      hasV2 = true;
    }
  }
  std::string base;
  // Version 1 wins when both are listed, because the memory controller is then attached to that
  // hierarchy.
  if (!v1.empty()) {
    base = "/sys/fs/cgroup/memory" + (v1 == "/" ? "" : v1);
  } else if (hasV2) {
    base = "/sys/fs/cgroup" + (v2 == "/" ? "" : v2);
    unified_ = true;
  } else {
    reason_ = "no memory cgroup";
    return;
  }
  static int counter = 0;
  const std::string dir =
      base + "/kernel32-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  if (::mkdir(dir.c_str(), 0755) != 0) {
    reason_ = "cannot make a cgroup in " + base + ": " + std::strerror(errno);
    return;
  }
  const std::string limitFile = dir + (unified_ ? "/memory.max" : "/memory.limit_in_bytes");
  if (!WriteText(limitFile, std::to_string(limitBytes))) {
    reason_ = "cannot set " + limitFile;
    ::rmdir(dir.c_str());
    return;
  }
  // Set last, so Made() stays false after any failure above and the destructor has nothing to
  // remove.
  dir_ = dir;
}

MemoryCgroup::~MemoryCgroup() {
  // A process the cgroup's limit has just ended may take a moment to leave.
  for (int attempt = 0; Made() && attempt < 500 && ::rmdir(dir_.c_str()) != 0; ++attempt) {
    // rmdir fails while a process is still inside, so it is tried up to 500 times, 2 ms apart, for
    // about one second in all.
    struct timespec pause = {0, 2'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

bool MemoryCgroup::Add(int pid) const {
  return Made() && WriteText(dir_ + "/cgroup.procs", std::to_string(pid));
}

unsigned long long MemoryCgroup::Peak() const {
  return ReadNumber(dir_ + (unified_ ? "/memory.current" : "/memory.max_usage_in_bytes"));
}
#endif

bool FileExists(const std::string &path) {
  std::error_code ignored;
  // The link itself is examined, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

long long FileSize(const std::string &path) {
  struct stat st;
  // Unlike FileExists this follows links. The -1 keeps a missing file apart from an empty one,
  // which gives 0.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void WriteFile(const std::string &path, const std::string &contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

} // namespace kernel32_test
