// SPDX-License-Identifier: MIT
// Entries planted in the namespace or broken there, one table: what an open
// and a create of the name must do in front of each, that no handle is handed
// out for an entry that is not the object's, that an entry someone holds is
// never removed, and that what nobody holds goes (when its name is next used,
// or at another process's first use of the namespace).
#include "platform/kernel32/kernel32.h"
#include "tests/kernel32/helper_process.h"
#include "tests/kernel32/namespace_entries.h"
#include "tests/kernel32/test_support.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace kernel32;
using namespace kernel32_test;

namespace {

constexpr char kName[] = "planted";
constexpr DWORD kSize = 65536;
constexpr DWORD kNewObject = 0; // a create that made its own object
constexpr DWORD kHandle = 0;    // an open that gave a handle

HANDLE create_named() {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, kName);
}

struct Row {
  const char *label;
  // Makes the file to plant from a real entry of kName (and the scratch
  // directory, for a backing file); sets file_name when it is not kName's.
  std::function<std::string(std::string entry, const std::string &scratch)> plant;
  bool held;    // a live process holds the planted file
  DWORD open;   // kHandle, or the error of OpenFileMappingA
  DWORD create; // kNewObject, ERROR_ALREADY_EXISTS, or the error of CreateFileMappingA
  const char *file_name = nullptr; // the planted file, when not kName's entry
};

std::string with(std::string entry, const std::function<void(std::string &)> &change) {
  change(entry);
  return entry;
}

std::vector<Row> rows() {
  using L = EntryLayout;
  auto as_is = [](std::string entry, const std::string &) { return entry; };
  auto wrong_magic = [](std::string entry, const std::string &) {
    return with(entry, [](std::string &e) { e[3] ^= 0x20; });
  };
  auto named = [](const char *name) {
    return [name](std::string entry, const std::string &) {
      return with(entry, [name](std::string &e) { set_name(e, name); });
    };
  };
  auto kind = [](std::uint32_t value) {
    return [value](std::string entry, const std::string &) {
      return with(entry, [value](std::string &e) { set_u32(e, L::kind, value); });
    };
  };
  // A file-backed entry over a real file; path_length overrides the recorded
  // length, cut leaves the entry that many bytes after the path.
  auto backed = [](std::uint32_t path_length, bool same_inode, bool cut = false) {
    return [=](std::string entry, const std::string &scratch) {
      const std::string path = scratch + "/backing";
      write_file(path, std::string(kSize, 'b'));
      struct stat st;
      ::stat(path.c_str(), &st);
      set_u32(entry, L::kind, 2);
      set_u64(entry, L::backing_dev, st.st_dev);
      set_u64(entry, L::backing_ino, same_inode ? st.st_ino : st.st_ino + 1000003);
      set_u32(entry, L::path_length, path_length ? path_length : path.size());
      entry.replace(L::header_bytes, path.size(), path);
      return cut ? entry.substr(0, L::header_bytes + path.size()) : entry;
    };
  };
  // A path of PATH_MAX bytes, none of them NUL: longer than any path may be.
  auto over_long = [](std::string entry, const std::string &) {
    const std::string path = "/" + std::string(4095, 'a');
    set_u32(entry, L::kind, 2);
    set_u32(entry, L::path_length, static_cast<std::uint32_t>(path.size()));
    entry.replace(L::header_bytes, path.size(), path);
    return entry;
  };
  auto record = [](bool file_exists) {
    return [=](std::string, const std::string &scratch) {
      const std::string path = scratch + "/marked";
      if (file_exists) {
        write_file(path, "not the recorded file");
      }
      return path; // the record holds the path of the file it marks
    };
  };
  return {
      // Sanity of the layout: a real entry copied is the object it names.
      {"an abandoned entry with a live holder", as_is, true, kHandle, ERROR_ALREADY_EXISTS},
      {"an abandoned entry without a live holder", as_is, false, ERROR_FILE_NOT_FOUND, kNewObject},
      {"wrong magic", wrong_magic, true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"wrong magic, nobody holds it", wrong_magic, false, ERROR_FILE_NOT_FOUND, kNewObject},
      {"another object's name of the same length", named("plantee"), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"a name one byte longer", named("plantedx"), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"a name one byte shorter", named("plante"), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"an over-long path", over_long, true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"a path longer than the entry holds", backed(4000, true, true), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"a path with a NUL inside (its length too long)", backed(4000, true), true,
       ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"a backing file that is another inode", backed(0, false), true, ERROR_FILE_NOT_FOUND,
       ERROR_FILE_NOT_FOUND},
      {"a kind out of range (3)", kind(3), true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"a kind out of range (0)", kind(0), true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"a cut header", [](std::string entry, const std::string &) { return entry.substr(0, 100); },
       true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"less page-file memory than its size",
       [](std::string entry, const std::string &) {
         return with(entry, [](std::string &e) { set_u64(e, L::size, 1ULL << 30); });
       },
       true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"memory that starts inside the header",
       [](std::string entry, const std::string &) {
         return with(entry, [](std::string &e) { set_u64(e, L::data_offset, 512); });
       },
       true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      // A delete-on-close record whose file is gone, or is another file now:
      // the name is untouched, and the record goes, never the file.
      {"a delete-on-close record without its file", record(false), false, ERROR_FILE_NOT_FOUND,
       kNewObject, "d-1-2"},
      {"a delete-on-close record of another file", record(true), false, ERROR_FILE_NOT_FOUND,
       kNewObject, "d-1-3"},
  };
}

class PlantedEntries : public ScratchTest {
protected:
  void TearDown() override {
    std::error_code ignored;
    for (const std::string &entry : namespace_entries()) {
      std::filesystem::remove(namespace_dir() + "/" + entry, ignored);
    }
    ScratchTest::TearDown();
  }
};

TEST_F(PlantedEntries, OpenAndCreateInFrontOfEachPlantedOrBrokenEntry) {
#ifdef _WIN32
  GTEST_SKIP() << "plants files in our namespace directory";
#else
  // A real entry of the name, as the layer writes it.
  HANDLE real = create_named();
  ASSERT_NE(real, nullptr);
  const std::string entry = read_entry(entry_file_of(kName));
  CloseHandle(real);
  ASSERT_EQ(entry.compare(0, 15, "tessel-mapping3"), 0) << "the layout of the header moved";
  ASSERT_EQ(get_u32(entry, EntryLayout::kind), 1u);
  ASSERT_EQ(get_u64(entry, EntryLayout::size), kSize);
  ASSERT_EQ(get_u32(entry, EntryLayout::name_length), sizeof kName - 1);
  ASSERT_EQ(entry.compare(EntryLayout::name, sizeof kName - 1, kName), 0);

  for (const Row &row : rows()) {
    SCOPED_TRACE(row.label);
    const std::string file = row.file_name ? row.file_name : entry_file_of(kName);
    const std::string planted = row.plant(entry, dir());
    auto plant = [&] {
      EXPECT_TRUE(write_entry(file, planted));
      return row.held ? std::make_unique<HeldEntry>(file) : nullptr;
    };

    std::unique_ptr<HeldEntry> holder = plant();
    ASSERT_TRUE(!row.held || holder->held());
    SetLastError(0);
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, 0, kName);
    if (row.open == kHandle) {
      EXPECT_NE(opened, nullptr) << GetLastError();
    } else {
      EXPECT_EQ(opened, nullptr) << "a handle for an entry that is not the object's";
      EXPECT_EQ(GetLastError(), row.open);
    }
    if (opened) {
      CloseHandle(opened);
    }
    if (row.held) {
      EXPECT_EQ(read_entry(file), planted) << "a held entry was changed or removed";
    }

    holder.reset();
    holder = plant();
    SetLastError(77);
    HANDLE created = create_named();
    if (row.create == kNewObject || row.create == ERROR_ALREADY_EXISTS) {
      EXPECT_NE(created, nullptr);
      EXPECT_EQ(GetLastError(), row.create);
    } else {
      EXPECT_EQ(created, nullptr) << "a handle for an entry that is not the object's";
      EXPECT_EQ(GetLastError(), row.create);
    }
    if (created) {
      auto *view = static_cast<const char *>(MapViewOfFile(created, FILE_MAP_READ, 0, 0, 0));
      EXPECT_NE(view, nullptr);
      if (view && row.create == kNewObject) {
        EXPECT_EQ(view[0], 0) << "a new object's memory, not the planted entry's";
      }
      UnmapViewOfFile(view);
      CloseHandle(created);
    }
    if (row.held) {
      EXPECT_EQ(read_entry(file), planted) << "a held entry was changed or removed";
    }

    // Another process's first use of the namespace sweeps it: a held entry
    // stays, whatever it holds; what nobody holds goes.
    holder.reset();
    holder = plant();
    {
      HelperProcess fresh;
      EXPECT_EQ(fresh.call("mapping - 4 65536 sweeper"), "ok 0 0");
    }
    EXPECT_EQ(file_exists(namespace_dir() + "/" + file), row.held);
    if (row.file_name) {
      EXPECT_EQ(file_exists(path("marked")), std::string(row.file_name) == "d-1-3")
          << "a record's sweep removed a file that is not the one it marks";
    }
    holder.reset();
    for (const std::string &left : namespace_entries()) {
      std::filesystem::remove(namespace_dir() + "/" + left);
    }
    std::filesystem::remove(path("marked"));
  }
#endif
}

// The last close removes the name only while it names the entry it holds: an
// entry put in its place meanwhile (someone else's, held) stays.
TEST_F(PlantedEntries, TheLastCloseRemovesItsOwnEntryOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "plants files in our namespace directory";
#else
  HANDLE mine = create_named();
  ASSERT_NE(mine, nullptr);
  const std::string file = entry_file_of(kName);
  const std::string entry = read_entry(file);
  ASSERT_EQ(::unlink((namespace_dir() + "/" + file).c_str()), 0);
  EXPECT_TRUE(write_entry(file, entry));
  HeldEntry other(file);
  ASSERT_TRUE(other.held());
  CloseHandle(mine);
  EXPECT_TRUE(file_exists(namespace_dir() + "/" + file)) << "the close removed another entry";
#endif
}

} // namespace
