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
inline const std::string separator = "\\";
#else
inline const std::string separator = "/";
#endif

// Gives each test its own empty directory under $TMPDIR, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string &name) const { return dir_ + separator + name; }
  const std::string &dir() const { return dir_; }

private:
  std::string dir_;
};

// Where the layer keeps named objects while XDG_RUNTIME_DIR is set.
std::string namespace_dir();
// The entries in the namespace directory, "." and ".." left out.
std::vector<std::string> namespace_entries();

bool file_exists(const std::string &path);
long long file_size(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);

} // namespace kernel32_test
