// SPDX-License-Identifier: MIT
// Temporary names for delete-on-close mappings, in the session's TMPDIR.
#include "engine/tmp_name_path.h"
#include "engine_test_support.h"

#include <cstdlib>
#include <filesystem>

namespace {

using namespace engine_test;

// Checks that each call creates a new, empty file in the directory the temp variable names, and
// gives an empty name when that directory is missing. AsPath narrows character by character, so it
// suits ASCII paths alone.
std::filesystem::path AsPath(const std::u16string &text) {
  return std::filesystem::path(std::string(text.begin(), text.end()));
}

TEST(TmpNamePathTest, MakesANewEmptyFileWhoseNameBeginsMM) {
  const std::u16string first = engine::TmpNamePath().GetTmpNamePath();
  const std::u16string second = engine::TmpNamePath().GetTmpNamePath();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  for (const auto &text : {first, second}) {
    const auto path = AsPath(text);
    EXPECT_TRUE(path.filename().string().starts_with("MM_")) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // Both sides are made canonical, so a symbolic link in the temporary path does not matter.
    EXPECT_EQ(std::filesystem::canonical(path.parent_path()),
              std::filesystem::canonical(std::getenv(kTempVariable)));
    EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
    std::filesystem::remove(path);
  }
}

TEST(TmpNamePathTest, GivesEmptyWhenTheTemporaryDirectoryIsMissing) {
  // Copied, because changing the variable may invalidate getenv's pointer.
  const std::string saved = std::getenv(kTempVariable);
  SetTempDirectory(saved + "/no-such-directory");
  const std::u16string name = engine::TmpNamePath().GetTmpNamePath();
  // Restored before the check, so later tests find a working directory.
  SetTempDirectory(saved);
  EXPECT_EQ(name, u"");
}

// These tests run under windows-1252: a directory with its letters is given,
// and named, as the user wrote it, and the file is on disk under its UTF-8
// name, as every other program shows it.
TEST(TmpNamePathTest, ADirectoryWithLettersOfTheCodePageIsNamedAsWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "the page follows the Linux locale";
#else
  const std::string saved = std::getenv(kTempVariable);
  const std::filesystem::path folder = FreshDirectory() / "Größe";
  std::filesystem::create_directory(folder);
  SetTempDirectory(folder.string());
  const std::u16string name = engine::TmpNamePath().GetTmpNamePath();
  SetTempDirectory(saved);
  const std::u16string expected = U16(folder.parent_path()) + u"/Größe/MM_";
  EXPECT_EQ(name.substr(0, expected.size()), expected);
  const std::u16string file = name.substr(name.rfind(u'/') + 1);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename().string(),
            std::string(file.begin(), file.end()));
#endif
}

} // namespace
