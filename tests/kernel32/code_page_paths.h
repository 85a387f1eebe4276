// SPDX-License-Identifier: MIT
// Folders and file names in each single-byte page the layer supports, as the
// file system holds them (UTF-8) and as a process under the page's locale
// names them (the page's bytes, written out so that no conversion of ours
// makes the expectation), and an environment set for helper processes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kernel32_test {

struct CodePagePathCase {
  const char *locale;
  const char *folder; // UTF-8, as on disk
  const char *folderInPage;
  const char *file;
  const char *fileInPage;
  const char *prefix; // three characters, for GetTempFileNameA
  const char *prefixInPage;
  const char *foreignFolder; // a folder the page cannot name
};

inline const CodePagePathCase kCodePagePathCases[] = {
    {"de_DE.UTF-8", "Größe", "Gr\xF6\xDF\x65", "café.dat", "caf\xE9.dat", "Grü", "Gr\xFC",
     "Данные"},
    {"ru_RU.UTF-8", "Документы", "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB", "Файл.dat",
     "\xD4\xE0\xE9\xEB.dat", "Жук", "\xC6\xF3\xEA", "Größe"},
    {"pl_PL.UTF-8", "Zażółć", "Za\xBF\xF3\xB3\xE6", "gęślą.dat", "g\xEA\x9Cl\xB9.dat", "Łąk",
     "\xA3\xB9k", "Αρχεία"},
    {"el_GR.UTF-8", "Έγγραφα", "\xB8\xE3\xE3\xF1\xE1\xF6\xE1", "αρχείο.dat",
     "\xE1\xF1\xF7\xE5\xDF\xEF.dat", "Ψάρ", "\xD8\xDC\xF1", "Документы"},
    {"tr_TR.UTF-8", "Belgeler_ğış", "Belgeler_\xF0\xFD\xFE", "İçerik.dat", "\xDD\xE7\x65rik.dat",
     "Ğış", "\xD0\xFD\xFE", "Ελλάδα"},
};

#ifndef _WIN32
// Environment variables set for one scope (and the helper processes started
// in it), restored afterwards.
class ScopedEnvironment {
public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const char *name, const std::string &value) {
    const char *old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
#endif

} // namespace kernel32_test
