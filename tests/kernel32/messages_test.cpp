// SPDX-License-Identifier: MIT
// FormatMessageA: a text for every number the layers produce, unknown
// numbers and small buffers.
#include "platform/kernel32/kernel32.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace kernel32;

namespace {

constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Every number of the one list, read from errors.h itself, so that a number
// added there without a text fails here.
std::vector<std::pair<std::string, DWORD>> NumbersOfTheList() {
  std::ifstream header(KERNEL32_ERRORS_HEADER);
  const std::string text{std::istreambuf_iterator<char>(header), {}};
  const std::regex constant(
      R"(constexpr std::u?int32_t (\w+) = (?:static_cast<std::int32_t>\()?(0x[0-9A-Fa-f]+|\d+)u?\)?;)");
  std::vector<std::pair<std::string, DWORD>> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), constant);
       it != std::sregex_iterator(); ++it) {
    numbers.emplace_back((*it)[1], static_cast<DWORD>(std::stoul((*it)[2], nullptr, 0)));
  }
  return numbers;
}

// The number has a text of one line, ending in CR LF, NUL-terminated.
void ExpectOneLineText(const std::string &name, DWORD number) {
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  SetLastError(4242);
  DWORD length = FormatMessageA(kFlags, nullptr, number, 0, buffer, sizeof buffer, nullptr);
  ASSERT_GT(length, 2u) << name;
  EXPECT_EQ(std::strlen(buffer), length) << "NUL-terminated";
  EXPECT_EQ(std::string(buffer + length - 2), "\r\n") << name;
  EXPECT_EQ(std::string(buffer).find("\r\n"), length - 2) << "one line";
  EXPECT_EQ(GetLastError(), 4242u) << "success leaves the last error alone";
}

// The kernel32 layer's numbers are the ERROR_ ones; the rest are the
// automation layer's HRESULTs.
bool IsLastError(const std::string &name) {
  return name.rfind("ERROR_", 0) == 0;
}

TEST(Messages, EveryNumberOfTheLayersHasAText) {
  const auto list = NumbersOfTheList();
  // The list holds the numbers this test names, so the reading found them all.
  ASSERT_GE(list.size(), 38u);
  EXPECT_NE(
      std::find(list.begin(), list.end(),
                std::pair<std::string, DWORD>("ERROR_MAPPED_ALIGNMENT", ERROR_MAPPED_ALIGNMENT)),
      list.end());
  EXPECT_NE(std::find(list.begin(), list.end(),
                      std::pair<std::string, DWORD>(
                          "CO_E_SERVER_EXEC_FAILURE",
                          static_cast<DWORD>(hresult::CO_E_SERVER_EXEC_FAILURE))),
            list.end());
  for (const auto &[name, number] : list) {
    if (IsLastError(name)) {
      ExpectOneLineText(name, number);
    }
  }
}

TEST(Messages, EveryNumberOfTheAutomationLayerHasAText) {
  for (const auto &[name, number] : NumbersOfTheList()) {
    if (!IsLastError(name)) {
      ExpectOneLineText(name, number);
    }
  }
}

struct PlatformText {
  DWORD number;
  const char *text;
  bool wineWordsItSo; // Wine's own message table has the platform's words
};

// The platform's documented words for the last-error numbers of the layer.
const PlatformText kPlatformTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.", false},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", false},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.", false},
    {ERROR_ACCESS_DENIED, "Access is denied.", false},
    {ERROR_INVALID_HANDLE, "The handle is invalid.", false},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.",
     false},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.", false},
    {ERROR_FILE_EXISTS, "The file exists.", false},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.", false},
    {ERROR_DISK_FULL, "There is not enough space on the disk.", false},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.", false},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.",
     false},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.", false},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.", false},
    {ERROR_DIRECTORY, "The directory name is invalid.", false},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2.",
     false},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address.", false},
    {ERROR_NOACCESS, "Invalid access to memory location.", false},
    {ERROR_INVALID_FLAGS, "Invalid flags.", true},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is no longer "
     "valid.",
     false},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page.", false},
    {ERROR_MAPPED_ALIGNMENT,
     "The base address or the file offset specified does not have the proper alignment.", false},
    {ERROR_COMMITMENT_LIMIT, "The paging file is too small for this operation to complete.", false},
};

testing::AssertionResult HasText(const PlatformText &expected) {
  char buffer[256] = {};
  if (FormatMessageA(kFlags, nullptr, expected.number, 0, buffer, sizeof buffer, nullptr) == 0) {
    return testing::AssertionFailure() << expected.number << " has no text";
  }
  if (std::string(buffer) != std::string(expected.text) + "\r\n") {
    return testing::AssertionFailure() << expected.number << " reads \"" << buffer << "\"";
  }
  return testing::AssertionSuccess();
}

// Every last-error number of the list has a row of the table.
TEST(Messages, TheTableHoldsEveryLastErrorNumber) {
  for (const auto &[name, number] : NumbersOfTheList()) {
    if (IsLastError(name)) {
      // A copy: a lambda may not capture a structured binding before C++20's
      // rule reached every compiler (clang 14).
      const DWORD wanted = number;
      EXPECT_TRUE(std::any_of(std::begin(kPlatformTexts), std::end(kPlatformTexts),
                              [&](const PlatformText &row) { return row.number == wanted; }))
          << name;
    }
  }
}

TEST(Messages, TextsAreThePlatformsOwnWords) {
  for (const PlatformText &row : kPlatformTexts) {
    EXPECT_TRUE(HasText(row));
  }
  // "Access is denied.\r\n" is 19 characters: 20 bytes fit it exactly.
  char exact[20];
  EXPECT_EQ(FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, exact, 20, nullptr), 19u);
}

// The texts that Wine words as the platform does: the Windows run checks these.
TEST(Messages, TextsThatWineSharesWithThePlatform) {
  for (const PlatformText &row : kPlatformTexts) {
    if (row.wineWordsItSo) {
      EXPECT_TRUE(HasText(row));
    }
  }
}

TEST(Messages, UnknownNumberWritesNothing) {
  for (DWORD number : {DWORD{77777}, DWORD{99999}, DWORD{0x80041234}}) {
    char buffer[256] = {};
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(kFlags, nullptr, number, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(buffer[0], 0);
  }
}

TEST(Messages, ATextThatDoesNotFit) {
  char buffer[8] = {};
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

} // namespace
