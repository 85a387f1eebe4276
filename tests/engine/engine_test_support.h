// SPDX-License-Identifier: MIT
// Shared helpers of the engine tests: text conversion for messages, a fresh
// directory under the session's TMPDIR, files and the expected error texts.
#pragma once

#include "engine/create_memory_mapped_file.h"
#include "engine/platform_id.h"
#include "engine/system_call_seams.h"
#include "engine/system_calls.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine_test {

// Readable output of 16-bit texts in assertion messages; NUL shown as \0.
inline std::string Printable(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c == 0) {
      {
        {
          {
            {
              {
                {
                  {
                    { out += "\\0"; }
                  }
                }
              }
            }
          }
        }
      }
    } else if (c < 0x20 || c >= 0x7F) {
      {
        {
          {
            {
              {
                {
                  {
                    { out += "\\x" + std::to_string(static_cast<unsigned>(c)); }
                  }
                }
              }
            }
          }
        }
      }
    } else {
      {
        {
          {
            {
              {
                {
                  {
                    { out += static_cast<char>(c); }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  return out;
}

inline std::u16string U16(const std::string &ascii) {
  return {ascii.begin(), ascii.end()};
}
inline std::u16string U16(const std::filesystem::path &path) {
  return U16(path.string());
}

// The system's text for a number, as the engine joins it into descriptions.
inline std::u16string Text(std::uint32_t number) {
  return engine::SystemErrorText(number);
}

// The variable that names the temporary directory, and setting it for this
// process: TMPDIR here, TMP on Windows.
#ifdef _WIN32
inline constexpr const char *kTempVariable = "TMP";
inline void SetTempDirectory(const std::string &path) {
  _putenv_s(kTempVariable, path.c_str());
}
#else
inline constexpr const char *kTempVariable = "TMPDIR";
inline void SetTempDirectory(const std::string &path) {
  setenv(kTempVariable, path.c_str(), 1);
}
#endif

// A fresh directory for one test under the session's temporary directory.
std::filesystem::path FreshDirectory();

// The contents of a file, as bytes.
std::string ReadFileBytes(const std::filesystem::path &path);

// A name for a mapping unique to the running test.
std::u16string UniqueMappingName(const char *suffix = "");

// Records the pauses the engine asks for instead of making them, while it lives.
class RecordedPauses {
public:
  RecordedPauses() {
    engine::SetSleepForTesting([this](kernel32::DWORD ms) { pauses.push_back(ms); });
  }
  ~RecordedPauses() { engine::SetSleepForTesting({}); }
  RecordedPauses(const RecordedPauses &) = delete;
  RecordedPauses &operator=(const RecordedPauses &) = delete;

  std::vector<kernel32::DWORD> pauses;
};

// Resets the program-wide state that a test may change.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The window's starting request: 128 K file, region 1, 64 K view, offset 0.
  void SetDefaultRequest(engine::CreateMemoryMappedFile &mm);
  // Whether the ErrorRecord is empty; the test checks it, so that a failure
  // names the test's line.
  static testing::AssertionResult NoError(const engine::CreateMemoryMappedFile &mm);
  // Whether the ErrorRecord holds exactly this number, operation and text.
  static testing::AssertionResult HasError(const engine::CreateMemoryMappedFile &mm,
                                           std::int32_t number, const std::u16string &operation,
                                           const std::u16string &description);
};

} // namespace engine_test
