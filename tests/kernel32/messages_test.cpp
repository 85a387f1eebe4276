// FormatMessageA: a text for every number the layers produce, unknown
// numbers and small buffers.
#include "platform/kernel32/kernel32.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace kernel32;

namespace {

constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The number has a text of one line, ending in CR LF, NUL-terminated.
void expect_one_line_text(DWORD number) {
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  SetLastError(4242);
  DWORD length = FormatMessageA(flags, nullptr, number, 0, buffer, sizeof buffer, nullptr);
  ASSERT_GT(length, 2u) << std::hex << number;
  EXPECT_EQ(std::strlen(buffer), length) << "NUL-terminated";
  EXPECT_EQ(std::string(buffer + length - 2), "\r\n") << std::hex << number;
  EXPECT_EQ(std::string(buffer).find("\r\n"), length - 2) << "one line";
  EXPECT_EQ(GetLastError(), 4242u) << "success leaves the last error alone";
}

TEST(Messages, EveryNumberOfTheLayersHasAText) {
  const DWORD numbers[] = {
      ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
      ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS,
      ERROR_INVALID_PARAMETER, ERROR_DISK_FULL, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME,
      ERROR_ALREADY_EXISTS, ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY, ERROR_MR_MID_NOT_FOUND,
      ERROR_INVALID_ADDRESS, ERROR_NOACCESS, ERROR_FILE_INVALID, ERROR_MAPPED_ALIGNMENT};
  for (DWORD number : numbers)
    expect_one_line_text(number);
}

TEST(Messages, TextsAreThePlatformsOwnWords) {
  char buffer[256];
  ASSERT_GT(FormatMessageA(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, buffer, 256, nullptr), 0u);
  EXPECT_STREQ(buffer, "The system cannot find the file specified.\r\n");
  // "Access is denied.\r\n" is 19 characters: 20 bytes fit it exactly.
  char exact[20];
  EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, exact, 20, nullptr), 19u);
}

TEST(Messages, EveryNumberOfTheAutomationLayerHasAText) {
  const DWORD numbers[] = {0x80040154, 0x80080005, 0x80010108, 0x800706BA, 0x80020006,
                           0x80020005, 0x8001011F, 0x80070005, 0x80010001, 0x80004005};
  for (DWORD number : numbers)
    expect_one_line_text(number);
}

TEST(Messages, UnknownNumberWritesNothing) {
  for (DWORD number : {DWORD{77777}, DWORD{99999}, DWORD{0x80041234}}) {
    char buffer[256] = {};
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(flags, nullptr, number, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(buffer[0], 0);
  }
}

TEST(Messages, ATextThatDoesNotFit) {
  char buffer[8] = {};
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

} // namespace
