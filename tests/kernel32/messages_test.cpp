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

constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Every number of the one list, read from errors.h itself, so that a number
// added there without a text fails here.
std::vector<std::pair<std::string, DWORD>> NumbersOfTheList() {
  std::ifstream header(KERNEL32_ERRORS_HEADER);
  const std::string text{std::istreambuf_iterator<char>(header), {}};
  const std::regex constant(
      R"(constexpr std::u?int32_t (\w+) = (?:static_cast<std::int32_t>\()?(0x[0-9A-Fa-f]+|\d+)u?\)?;)");
  std::vector<std::pair<std::string, DWORD>> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), constant);
       it != std::sregex_iterator(); ++it)
    numbers.emplace_back((*it)[1], static_cast<DWORD>(std::stoul((*it)[2], nullptr, 0)));
  return numbers;
}

// The number has a text of one line, ending in CR LF, NUL-terminated.
void expect_one_line_text(const std::string &name, DWORD number) {
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  SetLastError(4242);
  DWORD length = FormatMessageA(flags, nullptr, number, 0, buffer, sizeof buffer, nullptr);
  ASSERT_GT(length, 2u) << name;
  EXPECT_EQ(std::strlen(buffer), length) << "NUL-terminated";
  EXPECT_EQ(std::string(buffer + length - 2), "\r\n") << name;
  EXPECT_EQ(std::string(buffer).find("\r\n"), length - 2) << "one line";
  EXPECT_EQ(GetLastError(), 4242u) << "success leaves the last error alone";
}

// The kernel32 layer's numbers are the ERROR_ ones; the rest are the
// automation layer's HRESULTs.
bool is_last_error(const std::string &name) {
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
  for (const auto &[name, number] : list)
    if (is_last_error(name))
      expect_one_line_text(name, number);
}

TEST(Messages, EveryNumberOfTheAutomationLayerHasAText) {
  for (const auto &[name, number] : NumbersOfTheList())
    if (!is_last_error(name))
      expect_one_line_text(name, number);
}

TEST(Messages, TextsAreThePlatformsOwnWords) {
  char buffer[256];
  ASSERT_GT(FormatMessageA(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, buffer, 256, nullptr), 0u);
  EXPECT_STREQ(buffer, "The system cannot find the file specified.\r\n");
  // "Access is denied.\r\n" is 19 characters: 20 bytes fit it exactly.
  char exact[20];
  EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, exact, 20, nullptr), 19u);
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
