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
  static constexpr std::size_t magic = 0;
  static constexpr std::size_t kind = 16;
  static constexpr std::size_t writable = 20;
  static constexpr std::size_t size = 24;
  static constexpr std::size_t data_offset = 32;
  static constexpr std::size_t backing_dev = 40;
  static constexpr std::size_t backing_ino = 48;
  static constexpr std::size_t name_length = 56;
  static constexpr std::size_t name = 60;
  static constexpr std::size_t path_length = 840;
  static constexpr std::size_t header_bytes = 848; // the path follows
};

// The entry's file name of an ASCII object name without '/', '%' or a prefix.
std::string entry_file_of(const std::string &object_name);

// An entry file's bytes ("" when it is not there), and a new or replaced one
// (0600, the namespace directory made if missing), which the test checks.
std::string read_entry(const std::string &file_name);
::testing::AssertionResult write_entry(const std::string &file_name, const std::string &bytes);

std::uint32_t get_u32(const std::string &bytes, std::size_t offset);
std::uint64_t get_u64(const std::string &bytes, std::size_t offset);
void set_u32(std::string &bytes, std::size_t offset, std::uint32_t value);
void set_u64(std::string &bytes, std::size_t offset, std::uint64_t value);
// The recorded name: its length and bytes.
void set_name(std::string &bytes, const std::string &name);

// A live holder of an entry file: its own descriptor with a shared flock, as
// every handle of the object has, so the layer does not take it for abandoned.
class HeldEntry {
public:
  explicit HeldEntry(const std::string &file_name);
  HeldEntry(const HeldEntry &) = delete;
  HeldEntry &operator=(const HeldEntry &) = delete;
  ~HeldEntry();
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

} // namespace kernel32_test
