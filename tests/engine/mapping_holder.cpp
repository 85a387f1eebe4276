// SPDX-License-Identifier: MIT
// Helper process for the engine tests: creates a page-file mapping under a
// name, puts a marker at a given offset of it, says "ready" and holds the
// mapping until its standard input closes.
//
// usage: engine_mapping_holder <name> <size in bytes> <marker offset> <marker>
#include "platform/kernel32/kernel32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s name size offset marker\n", argv[0]);
    return 2;
  }
  const auto size = static_cast<kernel32::DWORD>(std::strtoul(argv[2], nullptr, 10));
  const auto offset = std::strtoul(argv[3], nullptr, 10);
  kernel32::HANDLE mapping = kernel32::CreateFileMappingA(
      kernel32::INVALID_HANDLE_VALUE, nullptr, kernel32::PAGE_READWRITE, 0, size, argv[1]);
  if (!mapping) {
    std::printf("failed %u\n", kernel32::GetLastError());
    return 1;
  }
  auto *view =
      static_cast<char *>(kernel32::MapViewOfFile(mapping, kernel32::FILE_MAP_WRITE, 0, 0, size));
  if (!view) {
    std::printf("failed %u\n", kernel32::GetLastError());
    return 1;
  }
  std::memcpy(view + offset, argv[4], std::strlen(argv[4]));
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  kernel32::UnmapViewOfFile(view);
  kernel32::CloseHandle(mapping);
  return 0;
}
