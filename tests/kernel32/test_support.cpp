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
#include <dirent.h>
#endif

namespace kernel32_test {

// Gives each test a newly created directory and deletes it afterwards, and answers simple
// questions about files. SetUp stores the directory in dir_, which the fixture's path helpers and
// TearDown rely on. The free functions report a missing file or directory as a plain value (false,
// -1 or empty) instead of throwing.
void ScratchTest::SetUp() {
#ifdef _WIN32
  // The platform's temporary directory, with a name no other test has.
  char base[kernel32::MAX_PATH];
  ASSERT_NE(kernel32::GetTempPathA(sizeof base, base), 0u);
  static unsigned counter = 0;
  std::error_code error;
  // create_directory returns false without an error when the name is taken, so the loop tries the
  // next counter value; a real error ends it and fails the assertion below.
  do {
    dir_ = std::string(base) + "kernel32-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
  } while (!std::filesystem::create_directory(dir_, error) && !error);
  ASSERT_FALSE(error) << error.message();
#else
  const char *tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kernel32-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
#endif
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory; without them remove_all could not
  // empty it.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

std::string namespace_dir() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(runtime ? runtime : "") + "/tessel-kernel32";
}

std::vector<std::string> namespace_entries() {
  std::vector<std::string> names;
#ifndef _WIN32 // the platform keeps named objects out of the file system
  DIR *dir = ::opendir(namespace_dir().c_str());
  // A directory that cannot be opened, such as one not yet created, counts as having no entries.
  if (!dir)
    return names;
  while (struct dirent *item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
      names.emplace_back(item->d_name);
  }
  ::closedir(dir);
#endif
  return names;
}

bool file_exists(const std::string &path) {
  std::error_code ignored;
  // The link itself is looked at, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

long long file_size(const std::string &path) {
  struct stat st;
  // -1 keeps a missing file apart from an empty one, which gives 0.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void write_file(const std::string &path, const std::string &contents) {
  // The temporary stream closes at the end of the statement, so the contents are written out
  // before the function returns.
  std::ofstream(path, std::ios::binary) << contents;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened reads as an empty string, just like an empty file.
  out << in.rdbuf();
  return out.str();
}

} // namespace kernel32_test
