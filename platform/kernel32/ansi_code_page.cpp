// SPDX-License-Identifier: MIT
// GetACP: the single-byte code page follows the locale the process runs
// under, as the system's language decides it on the original platform. The
// locale is the first of LC_ALL, LC_CTYPE and LANG that is set and not empty,
// as the C library reads them; only its language part counts (ru_RU.UTF-8 is
// Russian, whatever the charset), and a Serbian locale with the @latin
// modifier writes Latin letters. It is read once: a process keeps its page.
#include "platform/kernel32/kernel32.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kernel32 {
namespace {

struct LanguagePage {
  std::string_view language;
  UINT page;
};

// Every language not listed here, C and POSIX among them, writes 1252; so do
// those whose page on the original platform is not single-byte (ja, zh, ko)
// and Vietnamese, whose page composes letters from several bytes.
constexpr LanguagePage kLanguagePages[] = {
    {"cs", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"hr", 1250}, {"sk", 1250},
    {"sl", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251}, {"mk", 1251}, {"sr", 1251}, {"kk", 1251}, {"ky", 1251}, {"mn", 1251},
    {"tt", 1251}, {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256},
    {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257}, {"th", 874},
};

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return result;
}

UINT PageForLocale(std::string_view locale) {
  const std::size_t end = locale.find_first_of("_.@");
  const std::string language = Lower(locale.substr(0, end));
  const std::size_t at = locale.find('@');
  const std::string modifier = at == std::string_view::npos ? "" : Lower(locale.substr(at + 1));
  if (language == "sr" && modifier == "latin") {
    return 1250;
  }
  for (const LanguagePage &entry : kLanguagePages) {
    if (entry.language == language) {
      return entry.page;
    }
  }
  return CP_1252;
}

std::string_view LocaleOfProcess() {
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(name);
    if (value && *value) {
      return value;
    }
  }
  return "C";
}

} // namespace

UINT GetACP() {
  static const UINT kPage = PageForLocale(LocaleOfProcess());
  return kPage;
}

} // namespace kernel32
