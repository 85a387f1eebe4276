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

HANDLE CreateNamed() {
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
  const char *fileName = nullptr; // the planted file, when not kName's entry
};

std::string With(std::string entry, const std::function<void(std::string &)> &change) {
  change(entry);
  return entry;
}

std::vector<Row> Rows() {
  using L = EntryLayout;
  auto asIs = [](std::string entry, const std::string &) { return entry; };
  auto wrongMagic = [](std::string entry, const std::string &) {
    return With(entry, [](std::string &e) { e[3] ^= 0x20; });
  };
  auto named = [](const char *name) {
    return [name](std::string entry, const std::string &) {
      return With(entry, [name](std::string &e) { SetName(e, name); });
    };
  };
  auto kind = [](std::uint32_t value) {
    return [value](std::string entry, const std::string &) {
      return With(entry, [value](std::string &e) { SetU32(e, L::kKind, value); });
    };
  };
  // A file-backed entry over a real file; pathLength overrides the recorded
  // length, cut leaves the entry that many bytes after the path.
  auto backed = [](std::uint32_t pathLength, bool sameInode, bool cut = false) {
    return [=](std::string entry, const std::string &scratch) {
      const std::string path = scratch + "/backing";
      WriteFile(path, std::string(kSize, 'b'));
      struct stat st;
      ::stat(path.c_str(), &st);
      SetU32(entry, L::kKind, 2);
      SetU64(entry, L::kBackingDev, st.st_dev);
      SetU64(entry, L::kBackingIno, sameInode ? st.st_ino : st.st_ino + 1000003);
      SetU32(entry, L::kPathLength, pathLength ? pathLength : path.size());
      entry.replace(L::kHeaderBytes, path.size(), path);
      return cut ? entry.substr(0, L::kHeaderBytes + path.size()) : entry;
    };
  };
  // A path of PATH_MAX bytes, none of them NUL: longer than any path may be.
  auto overLong = [](std::string entry, const std::string &) {
    const std::string path = "/" + std::string(4095, 'a');
    SetU32(entry, L::kKind, 2);
    SetU32(entry, L::kPathLength, static_cast<std::uint32_t>(path.size()));
    entry.replace(L::kHeaderBytes, path.size(), path);
    return entry;
  };
  auto record = [](bool fileExists) {
    return [=](std::string, const std::string &scratch) {
      const std::string path = scratch + "/marked";
      if (fileExists) {
        WriteFile(path, "not the recorded file");
      }
      return path; // the record holds the path of the file it marks
    };
  };
  return {
      // Sanity of the layout: a real entry copied is the object it names.
      {"an abandoned entry with a live holder", asIs, true, kHandle, ERROR_ALREADY_EXISTS},
      {"an abandoned entry without a live holder", asIs, false, ERROR_FILE_NOT_FOUND, kNewObject},
      {"wrong magic", wrongMagic, true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"wrong magic, nobody holds it", wrongMagic, false, ERROR_FILE_NOT_FOUND, kNewObject},
      {"another object's name of the same length", named("plantee"), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"a name one byte longer", named("plantedx"), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"a name one byte shorter", named("plante"), true, ERROR_INVALID_HANDLE,
       ERROR_INVALID_HANDLE},
      {"an over-long path", overLong, true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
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
         return With(entry, [](std::string &e) { SetU64(e, L::kSize, 1ULL << 30); });
       },
       true, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {"memory that starts inside the header",
       [](std::string entry, const std::string &) {
         return With(entry, [](std::string &e) { SetU64(e, L::kDataOffset, 512); });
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
    for (const std::string &entry : NamespaceEntries()) {
      std::filesystem::remove(NamespaceDir() + "/" + entry, ignored);
    }
    ScratchTest::TearDown();
  }
};

TEST_F(PlantedEntries, OpenAndCreateInFrontOfEachPlantedOrBrokenEntry) {
#ifdef _WIN32
  GTEST_SKIP() << "plants files in our namespace directory";
#else
  // A real entry of the name, as the layer writes it.
  HANDLE real = CreateNamed();
  ASSERT_NE(real, nullptr);
  const std::string entry = ReadEntry(EntryFileOf(kName));
  CloseHandle(real);
  ASSERT_EQ(entry.compare(0, 15, "tessel-mapping3"), 0) << "the layout of the header moved";
  ASSERT_EQ(GetU32(entry, EntryLayout::kKind), 1u);
  ASSERT_EQ(GetU64(entry, EntryLayout::kSize), kSize);
  ASSERT_EQ(GetU32(entry, EntryLayout::kNameLength), sizeof kName - 1);
  ASSERT_EQ(entry.compare(EntryLayout::kName, sizeof kName - 1, kName), 0);

  for (const Row &row : Rows()) {
    SCOPED_TRACE(row.label);
    const std::string file = row.fileName ? row.fileName : EntryFileOf(kName);
    const std::string planted = row.plant(entry, Dir());
    auto plant = [&] {
      EXPECT_TRUE(WriteEntry(file, planted));
      return row.held ? std::make_unique<HeldEntry>(file) : nullptr;
    };

    std::unique_ptr<HeldEntry> holder = plant();
    ASSERT_TRUE(!row.held || holder->Held());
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
      EXPECT_EQ(ReadEntry(file), planted) << "a held entry was changed or removed";
    }

    holder.reset();
    holder = plant();
    SetLastError(77);
    HANDLE created = CreateNamed();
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
      EXPECT_EQ(ReadEntry(file), planted) << "a held entry was changed or removed";
    }

    // Another process's first use of the namespace sweeps it: a held entry
    // stays, whatever it holds; what nobody holds goes.
    holder.reset();
    holder = plant();
    {
      HelperProcess fresh;
      EXPECT_EQ(fresh.Call("mapping - 4 65536 sweeper"), "ok 0 0");
    }
    EXPECT_EQ(FileExists(NamespaceDir() + "/" + file), row.held);
    if (row.fileName) {
      EXPECT_EQ(FileExists(Path("marked")), std::string(row.fileName) == "d-1-3")
          << "a record's sweep removed a file that is not the one it marks";
    }
    holder.reset();
    for (const std::string &left : NamespaceEntries()) {
      std::filesystem::remove(NamespaceDir() + "/" + left);
    }
    std::filesystem::remove(Path("marked"));
  }
#endif
}

// The last close removes the name only while it names the entry it holds: an
// entry put in its place meanwhile (someone else's, held) stays.
TEST_F(PlantedEntries, TheLastCloseRemovesItsOwnEntryOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "plants files in our namespace directory";
#else
  HANDLE mine = CreateNamed();
  ASSERT_NE(mine, nullptr);
  const std::string file = EntryFileOf(kName);
  const std::string entry = ReadEntry(file);
  ASSERT_EQ(::unlink((NamespaceDir() + "/" + file).c_str()), 0);
  EXPECT_TRUE(WriteEntry(file, entry));
  HeldEntry other(file);
  ASSERT_TRUE(other.Held());
  CloseHandle(mine);
  EXPECT_TRUE(FileExists(NamespaceDir() + "/" + file)) << "the close removed another entry";
#endif
}

} // namespace
