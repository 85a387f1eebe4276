// SPDX-License-Identifier: MIT
// Entry files of the namespace directory, read, planted and held by a test.
#include "tests/kernel32/namespace_entries.h"

#include "tests/kernel32/test_support.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kernel32_test {

std::string entry_file_of(const std::string &object_name) {
  return "m-" + object_name;
}

std::string read_entry(const std::string &file_name) {
  return read_file(namespace_dir() + "/" + file_name);
}

::testing::AssertionResult write_entry(const std::string &file_name, const std::string &bytes) {
  ::mkdir(namespace_dir().c_str(), 0700);
  const std::string path = namespace_dir() + "/" + file_name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return ::testing::AssertionFailure() << "cannot write " << path;
  }
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) {
    return ::testing::AssertionFailure() << "short write of " << path;
  }
  return ::testing::AssertionSuccess();
}

std::uint32_t get_u32(const std::string &bytes, std::size_t offset) {
  std::uint32_t value = 0;
  if (offset + sizeof value <= bytes.size()) {
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  }
  return value;
}

std::uint64_t get_u64(const std::string &bytes, std::size_t offset) {
  std::uint64_t value = 0;
  if (offset + sizeof value <= bytes.size()) {
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  }
  return value;
}

void set_u32(std::string &bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void set_u64(std::string &bytes, std::size_t offset, std::uint64_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void set_name(std::string &bytes, const std::string &name) {
  set_u32(bytes, EntryLayout::name_length, static_cast<std::uint32_t>(name.size()));
  std::memset(bytes.data() + EntryLayout::name, 0, EntryLayout::path_length - EntryLayout::name);
  std::memcpy(bytes.data() + EntryLayout::name, name.data(), name.size());
}

HeldEntry::HeldEntry(const std::string &file_name) {
  const std::string path = namespace_dir() + "/" + file_name;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0 && ::flock(fd_, LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

HeldEntry::~HeldEntry() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

} // namespace kernel32_test
