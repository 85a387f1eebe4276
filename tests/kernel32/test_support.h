// SPDX-License-Identifier: MIT
// Small helpers shared by the kernel32 tests: a fresh scratch directory per
// test, the namespace directory, and file facts.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kernel32_test {

// What the platform puts between a directory and a name in the paths it makes.
#ifdef _WIN32
inline const std::string kSeparator = "\\";
#else
inline const std::string kSeparator = "/";
#endif

// Gives each test its own empty directory under $TMPDIR, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string &name) const { return dir_ + kSeparator + name; }
  const std::string &Dir() const { return dir_; }

private:
  std::string dir_;
};

// Where the layer keeps named objects while XDG_RUNTIME_DIR is set.
std::string NamespaceDir();
// The entries in the namespace directory, "." and ".." left out.
std::vector<std::string> NamespaceEntries();

#ifndef _WIN32
// A memory cgroup of its own with a limit, below this process's, for helper
// processes that may ask for more memory than they should get: if the layer
// fails to refuse, the kernel ends the helper, not the machine's other
// processes. Not made where cgroups cannot be made here (then reason() says
// why). The directory is removed afterwards; its processes must have ended.
class MemoryCgroup {
public:
  explicit MemoryCgroup(unsigned long long limitBytes);
  MemoryCgroup(const MemoryCgroup &) = delete;
  MemoryCgroup &operator=(const MemoryCgroup &) = delete;
  ~MemoryCgroup();

  bool Made() const { return !dir_.empty(); }
  const std::string &Reason() const { return reason_; }
  // Moves a process into it; its later allocations are charged here.
  bool Add(int pid) const;
  // The most memory charged to it at any time (version 1), or now (version 2).
  unsigned long long Peak() const;

private:
  std::string dir_;
  bool unified_ = false;
  std::string reason_;
};
#endif

bool FileExists(const std::string &path);
long long FileSize(const std::string &path);
void WriteFile(const std::string &path, const std::string &contents);
std::string ReadFile(const std::string &path);

} // namespace kernel32_test
