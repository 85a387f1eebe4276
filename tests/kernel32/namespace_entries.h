// SPDX-License-Identifier: MIT
// Reaching into the namespace directory: list, read, plant and alter the entry
// files the layer keeps there, and hold one as a live process would (a shared
// flock), so a test can put the layer in front of entries that are broken or
// not the object's. The header layout is the layer's (platform/kernel32/
// mappings.cpp); a test reads a real entry first, so a change of the layout
// shows as that entry's fields read wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace kernel32_test {

// Offsets of the entry header's fields.
struct EntryLayout {
  static constexpr std::size_t kMagic = 0;
  static constexpr std::size_t kKind = 16;
  static constexpr std::size_t kWritable = 20;
  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kDataOffset = 32;
  static constexpr std::size_t kBackingDev = 40;
  static constexpr std::size_t kBackingIno = 48;
  static constexpr std::size_t kNameLength = 56;
  static constexpr std::size_t kName = 60;
  static constexpr std::size_t kPathLength = 840;
  static constexpr std::size_t kHeaderBytes = 848; // the path follows
};

// The entry's file name of an ASCII object name without '/', '%' or a prefix.
std::string EntryFileOf(const std::string &objectName);

// An entry file's bytes ("" when it is not there), and a new or replaced one
// (0600, the namespace directory made if missing), which the test checks.
std::string ReadEntry(const std::string &fileName);
::testing::AssertionResult WriteEntry(const std::string &fileName, const std::string &bytes);

std::uint32_t GetU32(const std::string &bytes, std::size_t offset);
std::uint64_t GetU64(const std::string &bytes, std::size_t offset);
void SetU32(std::string &bytes, std::size_t offset, std::uint32_t value);
void SetU64(std::string &bytes, std::size_t offset, std::uint64_t value);
// The recorded name: its length and bytes.
void SetName(std::string &bytes, const std::string &name);

// A live holder of an entry file: its own descriptor with a shared flock, as
// every handle of the object has, so the layer does not take it for abandoned.
class HeldEntry {
public:
  explicit HeldEntry(const std::string &fileName);
  HeldEntry(const HeldEntry &) = delete;
  HeldEntry &operator=(const HeldEntry &) = delete;
  ~HeldEntry();
  bool Held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

} // namespace kernel32_test
