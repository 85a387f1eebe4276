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

// Treats entry files as plain bytes, going around the layer. A test can take a real entry from
// ReadEntry, change fields in the string at EntryLayout offsets and plant it with WriteEntry;
// HeldEntry then keeps a lock on the file. Numbers are copied in the machine's own byte order.
std::string EntryFileOf(const std::string &objectName) {
  return "m-" + objectName;
}

std::string ReadEntry(const std::string &fileName) {
  return ReadFile(NamespaceDir() + "/" + fileName);
}

::testing::AssertionResult WriteEntry(const std::string &fileName, const std::string &bytes) {
  ::mkdir(NamespaceDir().c_str(), 0700);
  const std::string path = NamespaceDir() + "/" + fileName;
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

// A field that runs past the end reads as 0: offset 56 needs at least 60 bytes.
std::uint32_t GetU32(const std::string &bytes, std::size_t offset) {
  std::uint32_t value = 0;
  if (offset + sizeof value <= bytes.size()) {
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  }
  return value;
}

std::uint64_t GetU64(const std::string &bytes, std::size_t offset) {
  std::uint64_t value = 0;
  if (offset + sizeof value <= bytes.size()) {
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  }
  return value;
}

// The string is not grown, so it must already hold offset + 4 bytes.
void SetU32(std::string &bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void SetU64(std::string &bytes, std::size_t offset, std::uint64_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Clears the whole field, 840 - 60 = 780 bytes, so nothing of a longer old name remains; the new
// name must fit in it.
void SetName(std::string &bytes, const std::string &name) {
  SetU32(bytes, EntryLayout::kNameLength, static_cast<std::uint32_t>(name.size()));
  std::memset(bytes.data() + EntryLayout::kName, 0, EntryLayout::kPathLength - EntryLayout::kName);
  std::memcpy(bytes.data() + EntryLayout::kName, name.data(), name.size());
}

HeldEntry::HeldEntry(const std::string &fileName) {
  const std::string path = NamespaceDir() + "/" + fileName;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Waits while another descriptor has an exclusive lock. After a failure fd_ is -1, which Held()
  // reports.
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
