// SPDX-License-Identifier: MIT
// Fuzzes the encoding of object names into file names of the kernel32
// namespace, and a real named mapping under each name: no name may yield a
// path component that leaves the namespace directory, two different names may
// not share an entry, and nothing may appear outside the directory.
#include "platform/kernel32/detail/internal.h"
#include "platform/kernel32/kernel32.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "namespace_name_fuzzer: %s\n", what);
    std::abort();
  }
}

std::string g_runtime;

// The fuzzer's own runtime directory, so the namespace it fills is its alone.
void MakeRuntimeDirectory() {
  if (!g_runtime.empty())
    return;
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/name-fuzz.XXXXXX";
  Require(::mkdtemp(pattern.data()) != nullptr, "no runtime directory");
  g_runtime = pattern;
  ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
}

// The encoded name read back: what the entry stands for. Empty when the file
// name is a hash, which carries the full name inside the entry instead.
std::string Decode(const std::string &encoded) {
  if (encoded.rfind("m-", 0) != 0)
    return {};
  std::string out;
  for (std::size_t i = 2; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      Require(i + 2 < encoded.size(), "cut escape");
      out += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

// The canonical name (UTF-8 of the name's characters) back in the process's
// code page: it must give the name's tail again, byte for byte.
std::string Narrowed(const std::string &utf8) {
  std::u16string wide;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    Require(i + length <= utf8.size(), "cut UTF-8 sequence");
    char32_t unit = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t k = 1; k < length; ++k) {
      unit = (unit << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    wide += static_cast<char16_t>(unit);
    i += length;
  }
  std::string narrow(wide.size(), '\0');
  if (!wide.empty()) {
    kernel32::WideCharToMultiByte(kernel32::CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                  narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr);
  }
  return narrow;
}

void CheckEncoding(const std::string &name) {
  std::string canonical;
  const std::string encoded = kernel32::detail::EntryFileName(name.c_str(), canonical);
  if (encoded.empty()) {
    Require(kernel32::GetLastError() != 0, "refused without an error");
    return;
  }
  Require(name.size() <= 259, "a name longer than 259 was accepted");
  Require(encoded != "." && encoded != "..", "dot entry");
  Require(encoded.size() <= 255, "longer than a file name may be");
  for (unsigned char c : encoded)
    Require(c != '/' && c >= 0x20 && c != 0x7f, "unsafe byte in a file name");
  const std::string tail = Narrowed(canonical);
  Require(name.size() >= tail.size() &&
              name.compare(name.size() - tail.size(), std::string::npos, tail) == 0,
          "canonical name is not the name's tail");
  if (encoded[0] == 'm')
    Require(Decode(encoded) == canonical, "encoding is not one to one");
  else
    Require(encoded.rfind("h-", 0) == 0 && encoded.size() == 34, "unknown encoding");
}

// Everything in the runtime directory must be the namespace directory, and
// everything in that must be a plain entry.
void CheckNothingOutside() {
  DIR *runtime = ::opendir(g_runtime.c_str());
  Require(runtime != nullptr, "runtime directory gone");
  while (dirent *item = ::readdir(runtime)) {
    const std::string entry = item->d_name;
    if (entry == "." || entry == "..")
      continue;
    Require(entry == "tessel-kernel32", "something was created beside the namespace");
  }
  ::closedir(runtime);
  const std::string space = g_runtime + "/tessel-kernel32";
  if (DIR *dir = ::opendir(space.c_str())) {
    while (dirent *item = ::readdir(dir)) {
      const std::string entry = item->d_name;
      if (entry == "." || entry == "..")
        continue;
      struct stat st;
      Require(::lstat((space + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode),
              "a namespace entry is not a regular file");
    }
    ::closedir(dir);
  }
}

void CheckRealMapping(const std::string &name) {
  kernel32::HANDLE mapping = kernel32::CreateFileMappingA(
      kernel32::INVALID_HANDLE_VALUE, nullptr, kernel32::PAGE_READWRITE, 0, 4096, name.c_str());
  // An empty name makes an object without a name, which nobody can open.
  if (mapping && !name.empty()) {
    kernel32::HANDLE again = kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, name.c_str());
    Require(again != nullptr, "a created name cannot be opened");
    kernel32::CloseHandle(again);
  }
  CheckNothingOutside();
  if (mapping)
    kernel32::CloseHandle(mapping);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  MakeRuntimeDirectory();
  std::string name(reinterpret_cast<const char *>(data), size);
  name = name.substr(0, name.find('\0'));
  CheckEncoding(name);
  CheckRealMapping(name);
  return 0;
}
