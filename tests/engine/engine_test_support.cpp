// SPDX-License-Identifier: MIT
#include "engine_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace engine_test {

// Needs a running test, since current_test_info() is null outside one. The path depends on the
// suite and test names alone, so a second call in the same test wipes what the first call's
// directory held.
std::filesystem::path FreshDirectory() {
  const char *tmp = std::getenv(kTempVariable);
  // An empty variable counts as unset; otherwise the base would be a path relative to the working
  // directory.
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir =
      base / (std::string("engine-") + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened yields an empty string, just as an empty file does.
std::string ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name is fixed for a given test and suffix, so a test that needs two mappings must pass
// different suffixes.
std::u16string UniqueMappingName(const char *suffix) {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
  for (char &c : name) {
    // Parameterized tests carry slashes in their names: "Sizes/CopyTest.Works/0" becomes
    // "Sizes_CopyTest.Works_0".
    if (c == '/') {
      c = '_';
    }
  }
  return U16(name);
}

void EngineTest::SetUp() {
  engine::PlatformId = 2;
}

// The close hook and PlatformId outlive the fixture object, so both are reset here; a fixture that
// overrides TearDown must still call this one.
void EngineTest::TearDown() {
  engine::SetCloseHandleForTesting({});
  engine::PlatformId = 0;
}

// Sizes count in K but the offset in bytes: 64 maps 65536 bytes, so offsets from 65536 on lie past
// the view.
void EngineTest::SetDefaultRequest(engine::CreateMemoryMappedFile &mm) {
  mm.SetMapFileSize(128);
  mm.SetMapStartRegion(1);
  mm.SetMapBytesToMap(64);
  mm.SetMapOffset(0);
}

namespace {

// Every field of the record that differs from the one expected, or success.
testing::AssertionResult RecordIs(const engine::CreateMemoryMappedFile &mm, std::int32_t number,
                                  const std::u16string &source, const std::u16string &description) {
  if (mm.LastMMErrorNumber == number && mm.LastMMErrorSource == source &&
      mm.LastMMErrorDescription == description) {
    return testing::AssertionSuccess();
  }
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "the ErrorRecord differs:";
  if (mm.LastMMErrorNumber != number) {
    failure << "\n  LastMMErrorNumber " << mm.LastMMErrorNumber << ", expected " << number;
  }
  if (mm.LastMMErrorSource != source) {
    failure << "\n  LastMMErrorSource \"" << Printable(mm.LastMMErrorSource) << "\", expected \""
            << Printable(source) << '"';
  }
  if (mm.LastMMErrorDescription != description) {
    failure << "\n  LastMMErrorDescription \"" << Printable(mm.LastMMErrorDescription)
            << "\", expected \"" << Printable(description) << '"';
  }
  return failure;
}

} // namespace

// A leftover source or description fails this even when the number is 0.
testing::AssertionResult EngineTest::NoError(const engine::CreateMemoryMappedFile &mm) {
  return RecordIs(mm, 0, u"", u"");
}

// Pass the bare operation: "WriteMMFile" is compared as "CreateMemoryMappedFile.WriteMMFile".
testing::AssertionResult EngineTest::HasError(const engine::CreateMemoryMappedFile &mm,
                                              std::int32_t number, const std::u16string &operation,
                                              const std::u16string &description) {
  return RecordIs(mm, number, u"CreateMemoryMappedFile." + operation, description);
}

} // namespace engine_test
