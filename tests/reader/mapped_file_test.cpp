// SPDX-License-Identifier: MIT
// The reader's mapped-file class against real named mappings of the kernel32
// layer. The writer's side is played in this process by a mapping made with
// the layer directly; what crosses processes is tested with the window.
#include "engine/system_call_seams.h"
#include "engine/system_calls.h"
#include "platform/kernel32/kernel32.h"
#include "reader/create_memory_mapped_file.h"
#include "reader/mm_error_numbers.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kernel32;
using reader::CreateMemoryMappedFile;

// The unit in which the reader counts start regions, so region 1 begins at byte 65536.
constexpr DWORD kRegion = 65536;

// A named mapping as the writer makes one: over the paging file, or over a
// regular file when a path is given, mapped whole for writing.
class WriterMapping {
public:
  // Failures are not thrown but leave view_ null, so a test has to ask Ok() before it calls Put.
  WriterMapping(const std::string &name, DWORD size, const std::string &path = {}) {
    HANDLE backing = INVALID_HANDLE_VALUE;
    if (!path.empty()) {
      // OPEN_ALWAYS takes an existing file as it is and creates a missing one, so a file left by
      // an earlier run does no harm.
      file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
      backing = file_;
    }
    mapping_ = CreateFileMappingA(backing, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    view_ = static_cast<char *>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size));
  }
  // Releases in the reverse order of creation: the view, the mapping, then the file.
  ~WriterMapping() {
    if (view_) {
      UnmapViewOfFile(view_);
    }
    if (mapping_) {
      CloseHandle(mapping_);
    }
    // CreateFileA reports failure with INVALID_HANDLE_VALUE rather than null, and null here means
    // that no path was given, so both are ruled out.
    if (file_ && file_ != INVALID_HANDLE_VALUE) {
      CloseHandle(file_);
    }
  }
  bool Ok() const { return view_ != nullptr; }
  // Copies without a check: at plus the number of bytes must stay within the size given to the
  // constructor.
  void Put(DWORD at, const std::string &bytes) {
    std::memcpy(view_ + at, bytes.data(), bytes.size());
  }

private:
  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
  char *view_ = nullptr;
};

std::u16string Name(const char *name) {
  return QString::fromLatin1(name).toStdU16String();
}

// Counts CloseHandle calls and, when asked, makes them fail after closing for
// real (the only way to see a failed close on a live handle).
struct CloseHandleSpy {
  int calls = 0;
  bool fail = false;
  CloseHandleSpy() {
    // The hook keeps this spy's address, so the spy must outlive every close that goes through the
    // engine. Inside it CloseHandle is the kernel32 layer's own function, so the call does not
    // come back here. Closes made directly, as by WriterMapping, are not counted.
    engine::SetCloseHandleForTesting([this](HANDLE handle) -> BOOL {
      ++calls;
      const BOOL closed = CloseHandle(handle);
      if (!fail) {
        return closed;
      }
      // Set after the real close, which could otherwise leave another value for the caller to
      // read.
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    });
  }
  ~CloseHandleSpy() { engine::SetCloseHandleForTesting({}); }
};

// Maps bytes 65536 to 131071, so the writer's mapping needs at least two regions. A failed ASSERT
// only leaves this helper; the calling test goes on.
void OpenRegionOne(CreateMemoryMappedFile &mm, const char *name) {
  mm.SetMapStartRegion(1);
  mm.SetMapBytesToMap(64);
  std::u16string mmName = Name(name);
  ASSERT_TRUE(mm.OpenAlreadyMappedFile(mmName))
      << QString::fromStdU16String(mm.LastMMErrorDescription).toStdString();
  EXPECT_EQ(mmName, Name(name)) << "the name is not changed";
}

TEST(ReaderMappedFile, OpeningAMissingNameFailsWith1212) {
  CreateMemoryMappedFile mm;
  std::u16string name = Name("NoSuchMapping");
  EXPECT_FALSE(mm.OpenAlreadyMappedFile(name));
  // The reported number is 1212 added to the base -2147221504, and the other negative numbers in
  // these tests are built the same way.
  EXPECT_EQ(mm.LastMMErrorNumber, -2147220292);
  EXPECT_EQ(mm.LastMMErrorSource, u"CreateMemoryMappedFile.OpenAlreadyMappedFile");
  EXPECT_EQ(mm.LastMMErrorDescription, u"Error calling OpenAlreadyMappedFile -- " +
                                           engine::SystemErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(mm.IsViewMapped());
}

TEST(ReaderMappedFile, MappingPastTheEndFailsWith1207AndLeavesNothingOpen) {
  // Only one region long, so region 1 would start exactly at the end: opening the name succeeds
  // and mapping the view is what fails.
  WriterMapping writer("Short", kRegion);
  ASSERT_TRUE(writer.Ok());
  CloseHandleSpy spy;
  CreateMemoryMappedFile mm;
  mm.SetMapStartRegion(1);
  mm.SetMapBytesToMap(64);
  std::u16string name = Name("Short");
  EXPECT_FALSE(mm.OpenAlreadyMappedFile(name));
  EXPECT_EQ(mm.LastMMErrorNumber, -2147220297);
  EXPECT_EQ(mm.LastMMErrorSource, u"CreateMemoryMappedFile.OpenAlreadyMappedFile");
  const std::u16string prefix = u"Error calling MapViewOfFile -- ";
  EXPECT_EQ(mm.LastMMErrorDescription.substr(0, prefix.size()), prefix);
  EXPECT_GT(mm.LastMMErrorDescription.size(), prefix.size());
  // The text of error 0 would mean that the reason was lost before it was read, for instance
  // through the close that follows the failed mapping.
  EXPECT_NE(mm.LastMMErrorDescription, prefix + engine::SystemErrorText(0));
  EXPECT_EQ(spy.calls, 1) << "the opened mapping handle is released at once";

  EXPECT_TRUE(mm.CloseAlreadyOpenFile());
  EXPECT_EQ(spy.calls, 1) << "a close afterwards releases nothing a second time";
  std::u16string buffer(4, u' ');
  // Nothing of the failed open remains usable: the read reports that no view is open.
  EXPECT_FALSE(mm.ReadAlreadyOpenedMMFile(buffer));
  EXPECT_EQ(mm.LastMMErrorNumber, reader::kErrorNotOpen);
}

TEST(ReaderMappedFile, ReadsExactlyTheBufferLengthAtTheOffsetKeepingNuls) {
  WriterMapping writer("Region", 2 * kRegion);
  ASSERT_TRUE(writer.Ok());
  // These 15 bytes start at the beginning of the mapped region. The next Put overwrites all but
  // the first eight, so a read that ignored the offset would return "not this" first.
  writer.Put(kRegion, std::string("not this region"));
  // The length is explicit because of the NULs inside: 5 + 1 + 5 + 2 + 3 = 16.
  const std::string bytes("Hello\0World\0\0abc", 16);
  writer.Put(kRegion + 8, bytes + "beyond");

  CreateMemoryMappedFile mm;
  OpenRegionOne(mm, "Region");
  mm.SetMapOffset(8);
  // The buffer's length is the request: 16 characters ask for 16 bytes, and "beyond", right after
  // them, must not appear.
  std::u16string buffer(16, u' ');
  ASSERT_TRUE(mm.ReadAlreadyOpenedMMFile(buffer));
  EXPECT_EQ(buffer, std::u16string(u"Hello\0World\0\0abc", 16));
  EXPECT_EQ(mm.LastMMErrorNumber, 0);
  EXPECT_EQ(mm.LastMMErrorSource, u"");
  EXPECT_EQ(mm.LastMMErrorDescription, u"");
  EXPECT_TRUE(mm.CloseAlreadyOpenFile());
}

TEST(ReaderMappedFile, SizeSettersRefuseWhatDoesNotFitAndKeepTheirValue) {
  struct Case {
    const char *property;
    void (CreateMemoryMappedFile::*set)(std::int32_t);
    std::int32_t largest;
  };
  // Each limit is the last value whose size in bytes fits 32 signed bits: 32767 * 65536 fits and
  // 32768 * 65536 is 2^31, and likewise 2097151 and 2097152 times 1024. The negative side reaches
  // one further, since -2^31 itself fits.
  const Case cases[] = {
      {"MapStartRegion", &CreateMemoryMappedFile::SetMapStartRegion, 32767},
      {"MapFileSize", &CreateMemoryMappedFile::SetMapFileSize, 2097151},
      {"MapBytesToMap", &CreateMemoryMappedFile::SetMapBytesToMap, 2097151},
  };
  for (const Case &c : cases) {
    CreateMemoryMappedFile mm;
    EXPECT_NO_THROW((mm.*c.set)(c.largest)) << c.property;
    EXPECT_NO_THROW((mm.*c.set)(-c.largest - 1)) << c.property;
    EXPECT_THROW((mm.*c.set)(c.largest + 1), engine::OverflowError) << c.property;
    EXPECT_THROW((mm.*c.set)(-c.largest - 2), engine::OverflowError) << c.property;
  }

  // The refused value leaves the earlier one: the view still starts at region 1.
  WriterMapping writer("Kept", 2 * kRegion);
  ASSERT_TRUE(writer.Ok());
  // Marks region 1; had the refused 32768 changed the start, the read below could not find "R1".
  writer.Put(kRegion, "R1");
  CreateMemoryMappedFile mm;
  mm.SetMapStartRegion(1);
  EXPECT_THROW(mm.SetMapStartRegion(32768), engine::OverflowError);
  mm.SetMapBytesToMap(64);
  EXPECT_THROW(mm.SetMapBytesToMap(2097152), engine::OverflowError);
  std::u16string name = Name("Kept");
  ASSERT_TRUE(mm.OpenAlreadyMappedFile(name));
  mm.SetMapOffset(0);
  std::u16string buffer(2, u' ');
  ASSERT_TRUE(mm.ReadAlreadyOpenedMMFile(buffer));
  EXPECT_EQ(buffer, u"R1");
  mm.CloseAlreadyOpenFile();
}

TEST(ReaderMappedFile, AFailedCloseIsReportedAndSurvivesAnOpenButNotARead) {
  WriterMapping writer("Record", 2 * kRegion);
  ASSERT_TRUE(writer.Ok());
  CreateMemoryMappedFile mm;
  OpenRegionOne(mm, "Record");
  {
    // The spy lives in this block only, so the closes after it report their true result again.
    CloseHandleSpy spy;
    spy.fail = true;
    EXPECT_FALSE(mm.CloseAlreadyOpenFile());
  }
  EXPECT_EQ(mm.LastMMErrorNumber, -2147220503);
  EXPECT_EQ(mm.LastMMErrorSource, u"CreateMemoryMappedFile.CloseAlreadyOpenFile");
  EXPECT_EQ(mm.LastMMErrorDescription, u"Error closing the memory mapping -- " +
                                           engine::SystemErrorText(ERROR_INVALID_HANDLE));

  OpenRegionOne(mm, "Record");
  EXPECT_EQ(mm.LastMMErrorNumber, -2147220503) << "a successful open keeps the record";

  mm.SetMapOffset(0);
  std::u16string buffer(4, u' ');
  // A successful read is what clears the record; the open above left all of it in place.
  ASSERT_TRUE(mm.ReadAlreadyOpenedMMFile(buffer));
  EXPECT_EQ(mm.LastMMErrorNumber, 0);
  EXPECT_EQ(mm.LastMMErrorSource, u"");
  EXPECT_EQ(mm.LastMMErrorDescription, u"");
  EXPECT_TRUE(mm.CloseAlreadyOpenFile());
}

TEST(ReaderMappedFile, WhenUnmapAndCloseBothFailOnlyTheCloseIsReported) {
  WriterMapping writer("BothFail", 2 * kRegion);
  ASSERT_TRUE(writer.Ok());
  CreateMemoryMappedFile mm;
  OpenRegionOne(mm, "BothFail");
  // Both release for real, then report a failure, as a failing system would.
  engine::SetUnmapViewOfFileForTesting([](LPCVOID view) -> BOOL {
    // The layer's own function, not the hook, so the view really goes and nothing is left mapped
    // after the test.
    UnmapViewOfFile(view);
    SetLastError(ERROR_INVALID_ADDRESS);
    return 0;
  });
  CloseHandleSpy spy;
  spy.fail = true;
  EXPECT_FALSE(mm.CloseAlreadyOpenFile());
  // No object takes this hook out, so it is done by hand. The check before it is an EXPECT because
  // an ASSERT would return and leave the hook in for later tests.
  engine::SetUnmapViewOfFileForTesting({});
  EXPECT_EQ(mm.LastMMErrorNumber, -2147220503);
  EXPECT_EQ(mm.LastMMErrorSource, u"CreateMemoryMappedFile.CloseAlreadyOpenFile");
  // The text belongs to the close's error; the ERROR_INVALID_ADDRESS set by the unmap does not
  // show.
  EXPECT_EQ(mm.LastMMErrorDescription, u"Error closing the memory mapping -- " +
                                           engine::SystemErrorText(ERROR_INVALID_HANDLE));
}

TEST(ReaderMappedFile, ASecondCloseReleasesNothingTwice) {
  WriterMapping writer("Twice", 2 * kRegion);
  ASSERT_TRUE(writer.Ok());
  CloseHandleSpy spy;
  CreateMemoryMappedFile mm;
  OpenRegionOne(mm, "Twice");
  EXPECT_TRUE(mm.CloseAlreadyOpenFile());
  EXPECT_EQ(spy.calls, 1);
  // Closing with nothing open counts as success and records no error.
  EXPECT_TRUE(mm.CloseAlreadyOpenFile());
  EXPECT_EQ(spy.calls, 1);
  EXPECT_EQ(mm.LastMMErrorNumber, 0);
}

TEST(ReaderMappedFile, AReadOutsideTheViewIsRefusedWithoutTouchingMemory) {
  WriterMapping writer("Bounds", 2 * kRegion);
  ASSERT_TRUE(writer.Ok());
  struct Case {
    const char *what;
    bool open;
    std::int32_t offset;
    std::size_t length;
    std::int32_t number;
  };
  // The view is 65536 bytes long. Offset 65528 plus 16 ends 8 bytes beyond it, and offset 65540
  // already starts outside, so even one byte is refused.
  const Case cases[] = {
      {"no view mapped", false, 0, 4, reader::kErrorNotOpen},
      {"negative offset", true, -4, 4, reader::kErrorNegativeOffset},
      {"crossing the end", true, 65536 - 8, 16, reader::kErrorOutsideView},
      {"starting past the end", true, 65536 + 4, 1, reader::kErrorOutsideView},
  };
  for (const Case &c : cases) {
    CreateMemoryMappedFile mm;
    if (c.open) {
      OpenRegionOne(mm, "Bounds");
    }
    mm.SetMapOffset(c.offset);
    std::u16string buffer(c.length, u' ');
    EXPECT_FALSE(mm.ReadAlreadyOpenedMMFile(buffer)) << c.what;
    // A refused read empties the buffer, so its blanks cannot be taken for data.
    EXPECT_EQ(buffer, u"") << c.what;
    EXPECT_EQ(mm.LastMMErrorNumber, c.number) << c.what;
    EXPECT_EQ(mm.LastMMErrorSource, u"CreateMemoryMappedFile.ReadAlreadyOpenedMMFile") << c.what;
    EXPECT_FALSE(mm.IsViewMapped()) << c.what << ": a failed read leaves the mapping closed";
  }

  // The very last bytes of the view are inside it.
  CreateMemoryMappedFile mm;
  OpenRegionOne(mm, "Bounds");
  // 65532 + 4 is exactly 65536: a read may end at the view's end, and 4 bytes are readable from
  // here.
  mm.SetMapOffset(65536 - 4);
  std::u16string buffer(4, u' ');
  EXPECT_TRUE(mm.ReadAlreadyOpenedMMFile(buffer));
  EXPECT_EQ(mm.BytesReadableAtOffset(), 4);
  mm.CloseAlreadyOpenFile();
}

// A file that another process truncates under a live view: the copy faults,
// which the read reports as 1103 and answers by closing the mapping.
TEST(ReaderMappedFile, AFaultingCopyReports1103AndReleasesTheMapping) {
  // The second round makes the close after the fault fail as well, to see both errors in one
  // record. Each round has its own file and mapping name.
  for (const bool closeFails : {false, true}) {
    const QString path = QDir::temp().filePath(closeFails ? "truncated-2.dat" : "truncated-1.dat");
    const std::string name = closeFails ? "TruncatedTwo" : "TruncatedOne";
    WriterMapping writer(name, 2 * kRegion, path.toStdString());
    ASSERT_TRUE(writer.Ok());
    CreateMemoryMappedFile mm;
    OpenRegionOne(mm, name.c_str());
    // The view stays mapped, but its pages no longer have file bytes behind them, so touching them
    // faults. This has to come after the open, while the view is live.
    ASSERT_TRUE(QFile::resize(path, 0));

    // Put in after the open, so the count covers only the close that the failed read makes itself.
    CloseHandleSpy spy;
    spy.fail = closeFails;
    mm.SetMapOffset(8);
    std::u16string buffer(12, u' ');
    EXPECT_FALSE(mm.ReadAlreadyOpenedMMFile(buffer));
    EXPECT_EQ(buffer, u"");
    EXPECT_EQ(mm.LastMMErrorNumber, -2147220401);
    EXPECT_EQ(mm.LastMMErrorSource, u"CreateMemoryMappedFile.ReadAlreadyOpenedMMFile");
    std::u16string expected =
        u"Error reading from memory-mapped file -- " + engine::SystemErrorText(ERROR_NOACCESS);
    // The close's error is added to the read's after three blanks, while number and source stay
    // those of the read.
    if (closeFails) {
      expected += u"   Error closing the memory mapping -- " +
                  engine::SystemErrorText(ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(mm.LastMMErrorDescription, expected);
    EXPECT_FALSE(mm.IsViewMapped());
    // One close in both rounds: a close that reports failure is not tried again.
    EXPECT_EQ(spy.calls, 1);
  }
}

} // namespace
