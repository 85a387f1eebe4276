// SPDX-License-Identifier: MIT
// Fuzzes the engine's request check in front of its copies: any sizes and
// offset the window could pass, with any text, against one real mapped view.
// A write that succeeds must have changed only the bytes it announced, inside
// the view; a read must give back what is there; a refused request must have
// touched nothing.
#include "engine/create_memory_mapped_file.h"
#include "engine/mm_error_numbers.h"
#include "platform/kernel32/kernel32.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "map_request_fuzzer: %s\n", what);
    std::abort();
  }
}

// The mapping: 256 K, the view 128 K from the first 64 K region on.
constexpr std::int32_t kFileKilobytes = 256;
constexpr std::int32_t kStartRegions = 1;
constexpr std::int32_t kViewKilobytes = 128;
constexpr std::size_t kMappingBytes = kFileKilobytes * 1024;
constexpr std::size_t kViewStart = kStartRegions * 65536;
constexpr std::size_t kViewBytes = kViewKilobytes * 1024;
const char kName[] = "map-request-fuzz";

struct Fixture {
  engine::CreateMemoryMappedFile mm;
  kernel32::HANDLE observer = nullptr;
  const unsigned char *whole = nullptr; // a second view of the whole mapping
  std::vector<unsigned char> shadow;    // what the mapping should hold

  void SetValidRequest() {
    mm.SetMapFileSize(kFileKilobytes);
    mm.SetMapStartRegion(kStartRegions);
    mm.SetMapBytesToMap(kViewKilobytes);
    mm.SetMapOffset(0);
  }

  void Open() {
    SetValidRequest();
    std::u16string file;
    std::u16string name = u"map-request-fuzz";
    Require(mm.OpenMMFile(2, file, name), "the fuzzer's mapping does not open");
    if (!whole) {
      observer = kernel32::OpenFileMappingA(kernel32::FILE_MAP_READ, 0, kName);
      Require(observer != nullptr, "no second handle");
      whole = static_cast<const unsigned char *>(
          kernel32::MapViewOfFile(observer, kernel32::FILE_MAP_READ, 0, 0, kMappingBytes));
      Require(whole != nullptr, "no second view");
      shadow.assign(whole, whole + kMappingBytes);
    }
  }
};

Fixture &TheFixture() {
  static Fixture *fixture = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/map-request-fuzz.XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "no runtime directory");
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    auto *made = new Fixture;
    made->Open();
    return made;
  }();
  return *fixture;
}

std::int32_t Take32(const std::uint8_t *&data, std::size_t &size) {
  std::uint32_t value = 0;
  const std::size_t n = size < 4 ? size : 4;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return static_cast<std::int32_t>(value);
}

void SetOrKeep(void (engine::CreateMemoryMappedFile::*setter)(std::int32_t),
               engine::CreateMemoryMappedFile &mm, std::int32_t value) {
  try {
    (mm.*setter)(value);
  } catch (const engine::OverflowError &) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Fixture &f = TheFixture();
  const std::uint8_t selector = size ? data[0] : 0;
  if (size) {
    ++data;
    --size;
  }
  // Most inputs keep the sizes the view was mapped with, so that the offset
  // and the text length are explored around the view's real edges.
  if (selector & 1) {
    SetOrKeep(&engine::CreateMemoryMappedFile::SetMapFileSize, f.mm, Take32(data, size));
    SetOrKeep(&engine::CreateMemoryMappedFile::SetMapStartRegion, f.mm, Take32(data, size));
    SetOrKeep(&engine::CreateMemoryMappedFile::SetMapBytesToMap, f.mm, Take32(data, size));
  } else {
    f.SetValidRequest();
  }
  std::int32_t offset = Take32(data, size);
  if (selector & 2)
    offset = static_cast<std::int32_t>(kViewBytes) - (offset & 0xFFF);
  f.mm.SetMapOffset(offset);

  // One byte per character, 7-bit, so the text survives the code page as it is.
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i)
    text.push_back(static_cast<char16_t>(data[i] & 0x7F));

  std::u16string written = text;
  const bool wrote = f.mm.WriteMMFile(written);
  if (wrote) {
    const std::int64_t at = f.mm.MapOffset();
    Require(at >= 0 && at % 4 == 0, "written at a bad offset");
    Require(written.size() % 4 == 0 && written.size() >= text.size(), "not padded");
    Require(static_cast<std::size_t>(at) + written.size() <= kViewBytes, "wrote past the view");
    for (std::size_t i = 0; i < written.size(); ++i)
      f.shadow[kViewStart + at + i] = static_cast<unsigned char>(written[i]);

    std::u16string back(written.size(), u' ');
    Require(f.mm.ReadMMFile(back), "a written text cannot be read back");
    Require(back == written, "read back differs from what was written");
  } else {
    const std::int32_t number = f.mm.LastMMErrorNumber;
    Require(number != 0, "a failed write left no error");
    Require(number != engine::kErrorWritingView, "a copy inside the view failed");
    Require(written == text, "a failed write changed its argument");
  }
  Require(std::memcmp(f.whole, f.shadow.data(), kMappingBytes) == 0,
          "bytes changed that the write did not announce");
  return 0;
}
