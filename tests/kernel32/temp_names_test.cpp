// SPDX-License-Identifier: MIT
// GetTempPathA and GetTempFileNameA.
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/code_page_paths.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kernel32;
using namespace kernel32_test;

namespace {

// Checks where temporary files go and how they are named. The directory tests vary TMPDIR, in this
// process through TmpdirOverride or in a fresh helper through ScopedEnvironment, and compare the
// path given out. The name tests call GetTempFileNameA on the scratch directory and look at the
// returned number, the name and the disk together, because a number of 0 creates a file while any
// other low 16 bits only form a name.
class TempNames : public ScratchTest {};

#ifndef _WIN32
// Sets or clears TMPDIR for one test, restoring it afterwards.
class TmpdirOverride {
public:
  // A null value removes TMPDIR, while "" sets it to an empty string; the tests need both. Objects
  // must end in the reverse order of their making, which block scope ensures, or the wrong value
  // is put back.
  explicit TmpdirOverride(const char *value) {
    const char *old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) {
      // The text is copied because the pointer from getenv may not survive the setenv or unsetenv
      // below.
      old_ = old;
    }
    if (value) {
      ::setenv("TMPDIR", value, 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TmpdirOverride() {
    if (had_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

private:
  bool had_ = false;
  std::string old_;
};

// On success the count leaves out the terminating NUL, so it is the length of the path. Call it
// only with a directory that fits in MAX_PATH.
std::string TempPath() {
  char buffer[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, buffer);
  return std::string(buffer, n);
}
#endif

TEST_F(TempNames, TempPathIsTmpdirOrTmpWithASlash) {
#ifdef _WIN32
  GTEST_SKIP() << "the temporary directory comes from TMPDIR; the platform takes TMP and TEMP";
#else
  {
    TmpdirOverride set(Dir().c_str());
    EXPECT_EQ(TempPath(), Dir() + "/");
  }
  {
    // A slash already at the end of TMPDIR is not doubled.
    TmpdirOverride set((Dir() + "/").c_str());
    EXPECT_EQ(TempPath(), Dir() + "/");
  }
  // Without TMPDIR, a directory of the user's own in the runtime directory,
  // made private.
  const std::string own = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tessel-tmp/";
  {
    TmpdirOverride unset(nullptr);
    EXPECT_EQ(TempPath(), own);
    struct stat st = {};
    // lstat does not follow a symbolic link, so the directory check fails if the name is a link to
    // a directory.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  {
    // An empty TMPDIR counts as unset.
    TmpdirOverride empty("");
    EXPECT_EQ(TempPath(), own);
  }
  ::rmdir(own.c_str());
  TmpdirOverride set(Dir().c_str());
  char small[4];
  // Four bytes cannot hold the path, so the call returns the room needed: the directory, one slash
  // and the NUL. A directory of 25 characters gives 27.
  EXPECT_EQ(GetTempPathA(sizeof small, small), Dir().size() + 2) << "the size it needs";
#endif
}

// The temporary directory and the names made in it are given in the code
// page; the file is made under its UTF-8 name. A directory the page cannot
// name is not given out changed: the layer's own directory is given instead.
TEST_F(TempNames, TheDirectoryAndTheNamesAreInTheLocalesPageAndTheFilesInUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "the page follows the Linux locale";
#else
  // The groups are the directory up to its last slash, a prefix of exactly three bytes in the code
  // page, and the number: 1 to ffff in hexadecimal without leading zeros.
  const std::regex made(R"(ok (.*/)(.{3})([1-9a-f][0-9a-f]{0,3})\.tmp)");
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string own = runtime ? std::string(runtime) + "/tessel-tmp/"
                                  : "/tmp/tessel-tmp-" + std::to_string(::geteuid()) + "/";
  for (const CodePagePathCase &c : kCodePagePathCases) {
    SCOPED_TRACE(c.locale);
    std::filesystem::create_directory(Path(c.folder));
    std::filesystem::create_directory(Path(c.foreignFolder));
    const std::string inPage = Dir() + "/" + c.folderInPage + "/";
    {
      // The environment is set before the helper is made, so that the helper starts with this
      // locale and TMPDIR.
      ScopedEnvironment environment;
      environment.Set("LC_ALL", c.locale);
      environment.Set("TMPDIR", Path(c.folder));
      HelperProcess helper;
      EXPECT_EQ(helper.Call("temppath"), "ok " + inPage);
      const std::string reply =
          helper.Call(std::string("tempname ") + c.prefixInPage + " " + inPage);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(reply, match, made)) << reply;
      EXPECT_EQ(match[1].str(), inPage);
      EXPECT_EQ(match[2].str(), c.prefixInPage);
      std::vector<std::string> names;
      for (const auto &entry : std::filesystem::directory_iterator(Path(c.folder))) {
        names.push_back(entry.path().filename().string());
      }
      // The whole listing is compared, so a second file under the code page's bytes would fail
      // too. If the reply ends in "2f.tmp", the one file must be the UTF-8 prefix followed by
      // "2f.tmp".
      EXPECT_EQ(names, std::vector<std::string>{c.prefix + match[3].str() + ".tmp"});
    }
    ScopedEnvironment environment;
    environment.Set("LC_ALL", c.locale);
    environment.Set("TMPDIR", Path(c.foreignFolder));
    HelperProcess helper;
    EXPECT_EQ(helper.Call("temppath"), "ok " + own);
  }
#endif
}

TEST_F(TempNames, UniqueNamesAreCreatedEmpty) {
  std::set<std::string> seen;
  const std::regex form(R"(MM_([1-9a-f][0-9a-f]{0,3})\.tmp)");
  for (int i = 0; i < 20; ++i) {
    char name[MAX_PATH];
    // The 77 shows that a successful call sets the last error to ERROR_SUCCESS rather than leaving
    // it alone.
    SetLastError(77);
    UINT unique = GetTempFileNameA(Dir().c_str(), "MM_", 0, name);
    ASSERT_NE(unique, 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    std::string full = name;
    ASSERT_EQ(full.rfind(Dir() + kSeparator, 0), 0u) << full;
    std::string base = full.substr(Dir().size() + 1);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(base, match, form)) << base;
    // The number in the name and the returned one must agree: "2f" in the name means a return of
    // 47.
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), unique);
    EXPECT_EQ(FileSize(full), 0) << "created, empty";
    // The files made in earlier rounds stay on disk, so each call has to avoid them, and a
    // repeated name fails the insert.
    EXPECT_TRUE(seen.insert(full).second);
  }
}

TEST_F(TempNames, PrefixAndGivenNumber) {
  char name[MAX_PATH];
  // The directory's own separator is not doubled, and only the first three characters of the
  // prefix are used.
  EXPECT_EQ(GetTempFileNameA((Dir() + kSeparator).c_str(), "LONGER", 0x1abc, name), 0x1abcu);
  EXPECT_EQ(std::string(name), Dir() + kSeparator + "LON1abc.tmp");
  EXPECT_FALSE(FileExists(name)) << "a given number only makes the name";
  EXPECT_EQ(GetTempFileNameA(Dir().c_str(), "", 0x2f, name), 0x2fu);
  EXPECT_EQ(std::string(name), Dir() + kSeparator + "2f.tmp") << "hexadecimal, no leading zeros";
  EXPECT_EQ(GetTempFileNameA(Dir().c_str(), "MM_", 0x12345, name), 0x2345u) << "the low 16 bits";
  EXPECT_EQ(std::string(name), Dir() + kSeparator + "MM_2345.tmp");
  EXPECT_FALSE(FileExists(name));
  // 0x10000 has low 16 bits of 0, so it acts like a number of 0 and creates the file, unlike
  // 0x12345 above.
  const UINT made = GetTempFileNameA(Dir().c_str(), "MM_", 0x10000, name);
  EXPECT_NE(made, 0u) << "low bits of 0 ask for a new file";
  EXPECT_TRUE(FileExists(name));
}

TEST_F(TempNames, MissingDirectory) {
  char name[MAX_PATH] = {};
  SetLastError(0);
  EXPECT_EQ(GetTempFileNameA(Path("missing").c_str(), "MM_", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // This path exists but is no directory, and it is refused with the same error as a missing one.
  WriteFile(Path("plain-file"), "");
  EXPECT_EQ(GetTempFileNameA(Path("plain-file").c_str(), "MM_", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

} // namespace
