// SPDX-License-Identifier: MIT
// Opening and closing over real files, real temporary files and page-file
// memory, with every clean-up path and its exact texts.
#include "engine/mm_error_numbers.h"
#include "engine_test_support.h"
#include "platform/kernel32/kernel32.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#ifndef _WIN32
#include <QProcess>
#endif

namespace {

using namespace engine_test;
using engine::CreateMemoryMappedFile;
using engine::MMErrorNumber;
namespace k32 = kernel32;
namespace fs = std::filesystem;

// Opens the message for a failed CloseHandle in CloseMMFile, for the mapping and for the file
// alike. When both fail, the whole phrase appears twice, joined by three spaces. The number tells
// the cases apart: 1001 for the mapping, 1002 once the file's close fails, 1003 for a failed unmap
// alone.
const std::u16string kCloseText = u"Error closing the memory mapping -- ";
const std::u16string kUnmapText = u"Error calling UnmapViewOfFile -- ";

// Looks directly in the temporary directory, without descending, for names that start with "MM_".
// The variable must be set and name an existing directory, since directory_iterator throws on a
// missing one; a test that redirects it has to restore it before calling this.
std::vector<fs::path> TemporaryFiles() {
  std::vector<fs::path> found;
  for (const auto &entry : fs::directory_iterator(std::getenv(kTempVariable))) {
    if (entry.path().filename().string().starts_with("MM_")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Tests for the mapping by opening it under its exact name, blanks included. The probe's own
// handle must be closed again, since a named mapping lives as long as a handle to it is open and
// the next probe would then find it.
bool MappingExists(const std::u16string &name) {
  k32::HANDLE handle = nullptr;
  std::u16string text;
  if (!engine::CallOpenFileMappingText(k32::FILE_MAP_READ, 0, name, handle, text)) {
    return false;
  }
  // Straight to the layer: a test's replacement of CloseHandle must not see it.
  k32::CloseHandle(handle);
  return true;
}

// Counts the handles that CallCloseHandle is asked to close, failing those
// listed with ERROR_ACCESS_DENIED and closing the rest for real.
struct CloseHandleSpy {
  // Handles in the order of the requests, null and refused ones included, so the size counts
  // attempts and not successful closes.
  std::vector<k32::HANDLE> closed;
  std::vector<k32::HANDLE> failing;
  // Refuses real handles but lets null through to the layer, which fails it with its own error. A
  // clean-up can so be seen to treat a handle it never had differently from one it could not
  // release.
  bool failEveryHandle = false;
  void Install() {
    // The replacement holds the address of this spy. The engine must close nothing through it once
    // the spy is out of scope, so an engine object used with a local spy is closed, or the
    // replacement reset, before the test body ends.
    engine::SetCloseHandleForTesting([this](k32::HANDLE handle) {
      closed.push_back(handle);
      if (failEveryHandle && handle != nullptr) {
        // The zero result says just that the close failed; the expected descriptions carry the
        // text of the last error, so it has to be set before returning.
        k32::SetLastError(k32::ERROR_ACCESS_DENIED);
        return k32::BOOL{0};
      }
      for (k32::HANDLE f : failing) {
        if (f == handle && handle != nullptr) {
          k32::SetLastError(k32::ERROR_ACCESS_DENIED);
          return k32::BOOL{0};
        }
      }
      return k32::CloseHandle(handle);
    });
  }
};

// Gives the tests an engine object with the default request and a directory of their own. The view
// then starts at region 1, so byte n of the view is byte 65536 + n of the 131072-byte file; the
// tests that look into files count on this.
class OpenCloseTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetDefaultRequest(mm_);
    dir_ = FreshDirectory();
  }
  CreateMemoryMappedFile mm_;
  fs::path dir_;
};

TEST_F(OpenCloseTest, RegularFileIsCreatedKeptAndHoldsWhatWasWritten) {
  const fs::path path = dir_ / "kept.dat";
  // Blanks around both names check the trimming: OpenMMFile writes the trimmed names back into the
  // caller's strings, and the mapping exists under the trimmed name alone.
  std::u16string permanent = u"  " + U16(path) + u"  ";
  const std::u16string name = UniqueMappingName();
  std::u16string mmName = u" " + name + u" ";
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, mmName));
  EXPECT_TRUE(NoError(mm_));
  EXPECT_EQ(permanent, U16(path));
  EXPECT_EQ(mmName, name);
  EXPECT_TRUE(MappingExists(name));
  EXPECT_FALSE(MappingExists(u" " + name + u" "));
  EXPECT_GE(fs::file_size(path), 131072u);

  std::u16string text = u"hello";
  mm_.SetMapOffset(12);
  ASSERT_TRUE(mm_.WriteMMFile(text));
  ASSERT_TRUE(mm_.CloseMMFile());
  EXPECT_TRUE(NoError(mm_));
  EXPECT_FALSE(MappingExists(name));
  ASSERT_TRUE(fs::exists(path));
  // Offset 12 in the view is file byte 65548. Eight bytes are compared because the five of "hello"
  // are filled up with NUL to the next multiple of four; the explicit length keeps those NULs in
  // the expected string, which would otherwise end at the first one.
  EXPECT_EQ(ReadFileBytes(path).substr(65536 + 12, 8), std::string("hello\0\0\0", 8));
}

TEST_F(OpenCloseTest, RegularFileIsOpenedWithItsContents) {
  const fs::path path = dir_ / "existing.dat";
  {
    std::ofstream out(path, std::ios::binary);
    // The 65536 filler bytes take up region 0, which puts "old contents" at the very start of the
    // view. The enclosing block closes the stream, so the bytes are in the file before the engine
    // opens it.
    out << std::string(65536, '-') << "old contents";
  }
  std::u16string permanent = U16(path);
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  // The buffer's length sets how much is read: 12 characters, exactly "old contents".
  std::u16string buffer(12, u' ');
  ASSERT_TRUE(mm_.ReadMMFile(buffer));
  EXPECT_EQ(buffer, u"old contents");
  ASSERT_TRUE(mm_.CloseMMFile());
}

TEST_F(OpenCloseTest, OnTheFirstFamilyTheViewIsZeroedEvenOverContents) {
  // Has to be set before the open, because the open is what zeroes the view on this family. The
  // other tests that read a file back leave the platform alone and find the contents kept.
  engine::PlatformId = 1;
  const fs::path path = dir_ / "existing.dat";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(131072, 'x');
  }
  std::u16string permanent = U16(path);
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  // Covers the whole view of 65536 bytes, so a single 'x' left over would show. The later check of
  // the first 65536 file bytes shows that region 0, outside the view, kept its contents.
  std::u16string buffer(65536, u' ');
  ASSERT_TRUE(mm_.ReadMMFile(buffer));
  EXPECT_EQ(buffer, std::u16string(65536, u'\0'));
  ASSERT_TRUE(mm_.CloseMMFile());
  const std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.substr(0, 65536), std::string(65536, 'x')) << "only the view is zeroed";
}

TEST_F(OpenCloseTest, TemporaryFileLivesWhileOpenAndIsGoneAfterClose) {
  // The same blank name with kind 0 is refused with 1203. Kind 1 leaves it as it is, not even
  // trimmed.
  std::u16string permanent = u"   ";
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(1, permanent, name));
  EXPECT_EQ(permanent, u"   ") << "the permanent name is not looked at";
  const auto files = TemporaryFiles();
  ASSERT_EQ(files.size(), 1u);
  std::u16string text = u"temporary";
  ASSERT_TRUE(mm_.WriteMMFile(text));
#ifndef _WIN32 // the platform refuses another open of it: the engine shares no deletion
  // "temporary" has nine characters, filled up with three NULs to twelve, and lands at file byte
  // 65536, the start of the view.
  EXPECT_EQ(ReadFileBytes(files[0]).substr(65536, 12), std::string("temporary\0\0\0", 12));
#endif
  ASSERT_TRUE(mm_.CloseMMFile());
  EXPECT_TRUE(TemporaryFiles().empty());
}

// The two releases are the unmapping of the view and the close of the mapping. The spy sees just
// the second, as the unmap does not go through CloseHandle, hence the count of one.
TEST_F(OpenCloseTest, PagingFileOpensNoFileAndCloseMakesTwoReleases) {
  CloseHandleSpy spy;
  spy.Install();
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_TRUE(TemporaryFiles().empty());
  ASSERT_TRUE(mm_.CloseMMFile());
  EXPECT_EQ(spy.closed.size(), 1u) << "the mapping only, never a file handle";
  EXPECT_FALSE(MappingExists(name));
}

TEST_F(OpenCloseTest, RegularFileCloseReleasesMappingThenFile) {
  CloseHandleSpy spy;
  spy.Install();
  std::u16string permanent = U16(dir_ / "f.dat");
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  ASSERT_TRUE(mm_.CloseMMFile());
  ASSERT_EQ(spy.closed.size(), 2u);
  // This shows two distinct handles, not which came first. That the second is the file's is what
  // AFileCloseThatFailsKeepsTheHandleForTheNextClose builds on.
  EXPECT_NE(spy.closed[0], spy.closed[1]);
}

TEST_F(OpenCloseTest, PagingFileOpensTheMappingThatAnotherProcessCreated) {
#ifdef _WIN32
  GTEST_SKIP() << "starts its holder process through Qt";
#else
  const std::u16string name = UniqueMappingName();
  QProcess holder;
  // The marker goes to byte 65540 of the mapping, which is offset 4 in a view that starts at
  // 65536.
  holder.start(ENGINE_MAPPING_HOLDER,
               {QString::fromStdU16String(name), "131072", "65540", "from the other side"});
  ASSERT_TRUE(holder.waitForStarted());
  // The holder says "ready" after it has copied the marker, so waiting for that line rules out
  // opening the mapping too early or reading before the text is there.
  ASSERT_TRUE(holder.waitForReadyRead(30000));
  ASSERT_EQ(holder.readLine().trimmed(), "ready");

  std::u16string permanent;
  std::u16string mmName = name;
  // The existing object keeps its own size, whatever the request says.
  mm_.SetMapFileSize(1024);
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, mmName));
  EXPECT_TRUE(NoError(mm_));
  // The marker has 19 characters; with one NUL the read comes to 20, a multiple of four. The
  // expected string needs its explicit length to keep that NUL.
  std::u16string buffer(20, u' ');
  mm_.SetMapOffset(4);
  ASSERT_TRUE(mm_.ReadMMFile(buffer));
  EXPECT_EQ(buffer, std::u16string(u"from the other side\0", 20));
  ASSERT_TRUE(mm_.CloseMMFile());

  // End of input is the holder's signal to release the mapping and leave with 0. Until then its
  // handle keeps the named object alive.
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(30000));
  EXPECT_EQ(holder.exitCode(), 0);
#endif
}

// Refusals before anything is created: the number and what the names become.
struct RefusalCase {
  // Printed by the operator<< below to name the case when a check fails.
  const char *what;
  // The file type for OpenMMFile: 0 is a regular file, 1 a temporary one, 2 the paging file. Other
  // values, negative ones too, give 1204.
  std::int32_t kind;
  // The starting region. The default size of 131072 holds two regions of 65536, so 0 and 1 fit,
  // while 2 starts at 131072, the very end, and gives 1210.
  std::int32_t regions;
  const char16_t *permanent;
  const char16_t *name;
  std::int32_t code;
  const char16_t *text;
  // What the refusal leaves in the caller's strings. This shows how far the call got, because a
  // name is trimmed when its own check is reached: a bad request leaves both padded, a bad kind
  // has trimmed the mapping name but not yet the permanent one.
  const char16_t *permanentAfter;
  const char16_t *nameAfter;
};

// GoogleTest picks this up when it prints the parameter; without it the struct would show as raw
// bytes.
std::ostream &operator<<(std::ostream &os, const RefusalCase &c) {
  return os << c.what;
}

class OpenRefusalTest : public OpenCloseTest, public ::testing::WithParamInterface<RefusalCase> {};

// Runs on the fixture's default request with just the region replaced. The names are copied out of
// the case because OpenMMFile may rewrite them. The final probe asks for "x", the name that
// several cases end up with after trimming.
TEST_P(OpenRefusalTest, CreatesNothingAndReportsTheFirstFault) {
  const RefusalCase &c = GetParam();
  mm_.SetMapStartRegion(c.regions);
  std::u16string permanent = c.permanent;
  std::u16string name = c.name;
  EXPECT_FALSE(mm_.OpenMMFile(c.kind, permanent, name));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(c.code), u"OpenMMFile", c.text));
  EXPECT_EQ(permanent, c.permanentAfter);
  EXPECT_EQ(name, c.nameAfter);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(MappingExists(u"x"));
}

// The refusal texts are complete in themselves: the engine found these faults on its own, so no
// system text follows, unlike 1205 to 1208. They are arrays at namespace scope, so the pointers
// kept in the cases stay valid for the whole run.
const char16_t kText1202[] =
    u"User-defined error -- passed a blank name for the memory-mapped file.";
const char16_t kText1203[] =
    u"User-defined error -- passed a blank name for the permanent file name.";
const char16_t kText1204[] = u"User-defined error -- the file-type must be 0, 1 or 2.";
const char16_t kText1213[] = u"User-defined error -- the name of the memory-mapped file holds a "
                             u"character that the single-byte code page cannot hold.";
const char16_t kText1214[] = u"User-defined error -- the permanent file name holds a character "
                             u"that the single-byte code page cannot hold.";
const char16_t kText1210[] = u"User-defined error -- the starting 64k segment of the mapped file "
                             u"is greater than or equal to the size of the file.";

// Several cases combine faults, so that the number shows which check comes first. The request
// precedes the blank mapping name, that precedes the kind, and the kind precedes the code page.
// For instance, the first case also has a blank name and kind 3, yet reports 1210.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefusalTest,
    ::testing::Values(
        RefusalCase{"bad request comes first", 3, 2, u" p ", u"  ", 1210, kText1210, u" p ", u"  "},
        RefusalCase{"then a blank mapping name", 3, 1, u" p ", u"  ", 1202, kText1202, u" p ", u""},
        RefusalCase{"then the kind", 3, 1, u" p ", u" x ", 1204, kText1204, u" p ", u"x"},
        RefusalCase{"negative kind", -1, 1, u"", u"x", 1204, kText1204, u"", u"x"},
        RefusalCase{"blank permanent name for a regular file", 0, 1, u"   ", u" x", 1203, kText1203,
                    u"", u"x"},
        RefusalCase{"blank mapping name before the permanent name", 0, 1, u"", u"", 1202, kText1202,
                    u"", u""},
        // These tests run under windows-1252.
        RefusalCase{"a mapping name the code page cannot hold", 1, 1, u"", u" Данные ", 1213,
                    kText1213, u"", u"Данные"},
        RefusalCase{"a look-alike of a letter is no way in", 2, 1, u"", u"\uFF58", 1213, kText1213,
                    u"", u"\uFF58"},
        RefusalCase{"a permanent name the code page cannot hold", 0, 1, u" Файл.dat ", u"x", 1214,
                    kText1214, u"Файл.dat", u"x"},
        RefusalCase{"the mapping name before the permanent name", 0, 1, u"Файл", u"Файл", 1213,
                    kText1213, u"Файл", u"Файл"},
        RefusalCase{"the kind before the names the code page cannot hold", 3, 1, u"", u"\u2212x",
                    1204, kText1204, u"", u"\u2212x"}));

TEST_F(OpenCloseTest, NoTemporaryNameFailsWith1205AndCreatesNothing) {
  // Copied into a string, since the pointer from getenv may no longer be valid once the variable
  // is set anew.
  const std::string saved = std::getenv(kTempVariable);
  SetTempDirectory(saved + "/no-such-directory");
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  const bool opened = mm_.OpenMMFile(1, permanent, name);
  // Restored before the checks, because TemporaryFiles reads the variable again and would throw on
  // the missing directory.
  SetTempDirectory(saved);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(
      HasError(mm_, MMErrorNumber(1205), u"OpenMMFile",
               u"Could not create a temporary file name. -- " + Text(k32::ERROR_DIRECTORY)));
  EXPECT_FALSE(MappingExists(name));
  EXPECT_TRUE(TemporaryFiles().empty());
}

// The clean-up's close of handles this attempt never made fails too; that adds
// nothing to the text, which says what happened and only that.
TEST_F(OpenCloseTest, MissingDirectoryFailsWith1206AndTheSystemTextAlone) {
  // Nobody creates "missing", so the open already fails at the file, before there is a mapping or
  // a view.
  std::u16string permanent = U16(dir_ / "missing" / "f.dat");
  std::u16string name = UniqueMappingName();
  EXPECT_FALSE(mm_.OpenMMFile(0, permanent, name));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1206), u"OpenMMFile",
                       u"Error creating the memory mapping -- " + Text(k32::ERROR_PATH_NOT_FOUND)));
  EXPECT_FALSE(Text(k32::ERROR_PATH_NOT_FOUND).empty());
  EXPECT_FALSE(MappingExists(name));
}

// A release of something the attempt did make that fails in the clean-up is
// told after the open's own text.
TEST_F(OpenCloseTest, AFailedReleaseOfTheFileInTheCleanUpIsAppended) {
  CloseHandleSpy spy;
  spy.failEveryHandle = true;
  spy.Install();
  std::u16string permanent = U16(dir_ / "f.dat");
  // The layer refuses a name with backslashes as a path that is not found. The file has been
  // created by then, so the clean-up has one real handle to release.
  std::u16string name = u"no\\such\\path";
  EXPECT_FALSE(mm_.OpenMMFile(0, permanent, name));
  engine::SetCloseHandleForTesting({});
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1207), u"OpenMMFile",
                       u"Error calling CreateMemMapping -- " + Text(k32::ERROR_PATH_NOT_FOUND) +
                           u"   " + Text(k32::ERROR_ACCESS_DENIED)));
  // The mapping is asked for first and the file second, which makes closed[1] the file's handle.
  // Its refusal adds ERROR_ACCESS_DENIED after three spaces.
  ASSERT_EQ(spy.closed.size(), 2u);
  EXPECT_NE(spy.closed[1], nullptr);
  EXPECT_NE(k32::CloseHandle(spy.closed[1]), 0) << "the file handle was kept for a later close";
}

// Under windows-1252, as these tests run: a permanent file in a folder with
// an accent is made there, under the UTF-8 name every other program shows.
TEST_F(OpenCloseTest, APermanentFileWithAccentsIsMadeUnderItsUtf8Name) {
#ifdef _WIN32
  GTEST_SKIP() << "the page follows the Linux locale";
#else
  std::filesystem::create_directory(dir_ / "Größe");
  // U16 widens byte by byte and suits ASCII only, so the accented part is added as a 16-bit
  // literal instead of being converted from a path.
  std::u16string permanent = U16(dir_) + u"/Größe/café.dat";
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name)) << mm_.LastMMErrorNumber;
  ASSERT_TRUE(mm_.CloseMMFile());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "Größe" / "café.dat"));
#endif
}

TEST_F(OpenCloseTest, AFailedOpenAfterACloseReleasesNothingAgain) {
  CloseHandleSpy spy;
  spy.Install();
  std::u16string permanent = U16(dir_ / "f.dat");
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  ASSERT_TRUE(mm_.CloseMMFile());
  // The base for the later count: two closes here, and two more from the clean-up of the failed
  // open make four.
  ASSERT_EQ(spy.closed.size(), 2u);

  // Another object takes handles meanwhile; the released values must never be
  // handed to the layer again.
  CreateMemoryMappedFile other;
  SetDefaultRequest(other);
  std::u16string otherPermanent = U16(dir_ / "other.dat");
  std::u16string otherName = UniqueMappingName("-other");
  ASSERT_TRUE(other.OpenMMFile(0, otherPermanent, otherName));

  permanent = U16(dir_ / "missing" / "f.dat");
  EXPECT_FALSE(mm_.OpenMMFile(0, permanent, name));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1206), u"OpenMMFile",
                       u"Error creating the memory mapping -- " + Text(k32::ERROR_PATH_NOT_FOUND)));
  ASSERT_EQ(spy.closed.size(), 4u);
  // A released handle value may be given out again and could by now belong to the other object.
  // Null in both places proves that the first close cleared its handles.
  EXPECT_EQ(spy.closed[2], nullptr);
  EXPECT_EQ(spy.closed[3], nullptr);
  EXPECT_TRUE(MappingExists(otherName));
  EXPECT_TRUE(other.CloseMMFile());
}

TEST_F(OpenCloseTest, FailedMappingClosesTheFileAndDeletesATemporaryOne) {
  // The same mapping failure is run for both kinds of file: the temporary one must vanish with the
  // clean-up, while the regular one, created by the same failed call, remains.
  std::u16string permanent;
  std::u16string name = u"no\\such\\path";
  EXPECT_FALSE(mm_.OpenMMFile(1, permanent, name));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1207), u"OpenMMFile",
                       u"Error calling CreateMemMapping -- " + Text(k32::ERROR_PATH_NOT_FOUND)));
  EXPECT_TRUE(TemporaryFiles().empty());

  const fs::path path = dir_ / "regular.dat";
  permanent = U16(path);
  EXPECT_FALSE(mm_.OpenMMFile(0, permanent, name));
  EXPECT_EQ(mm_.LastMMErrorNumber, MMErrorNumber(1207));
  EXPECT_TRUE(fs::exists(path)) << "a regular file stays";
}

TEST_F(OpenCloseTest, AViewBeyondAnExistingSmallerMappingFailsWith1208) {
  // Keeps a small mapping open under the name. Creating a mapping under a name in use yields the
  // existing object with its existing size, so the requests of mm_ pass the creation and fail at
  // the view.
  CreateMemoryMappedFile holder;
  holder.SetMapFileSize(64);
  holder.SetMapStartRegion(0);
  holder.SetMapBytesToMap(64);
  std::u16string none;
  const std::u16string name = UniqueMappingName();
  std::u16string holderName = name;
  ASSERT_TRUE(holder.OpenMMFile(2, none, holderName));

  std::u16string permanent;
  std::u16string mmName = name;
  // Region 1 starts at 65536, which lies beyond the holder's mapping, so the offset itself is
  // refused.
  EXPECT_FALSE(mm_.OpenMMFile(2, permanent, mmName));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1208), u"OpenMMFile",
                       u"Error calling MapViewOfFile -- " + Text(k32::ERROR_INVALID_PARAMETER)));

  // Now the start is valid but the length of 128 exceeds the holder's 64, and the layer answers
  // with a different error. This attempt also has a file to clean up.
  mm_.SetMapStartRegion(0);
  mm_.SetMapBytesToMap(128);
  const fs::path path = dir_ / "regular.dat";
  permanent = U16(path);
  mmName = name;
  EXPECT_FALSE(mm_.OpenMMFile(0, permanent, mmName));
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1208), u"OpenMMFile",
                       u"Error calling MapViewOfFile -- " + Text(k32::ERROR_ACCESS_DENIED)));
  EXPECT_TRUE(MappingExists(name)) << "the other object's mapping stays";
  EXPECT_TRUE(holder.CloseMMFile());
  EXPECT_FALSE(MappingExists(name));
}

TEST_F(OpenCloseTest, ASecondCloseFailsAsForNothingOpen) {
  std::u16string permanent = U16(dir_ / "f.dat");
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  ASSERT_TRUE(mm_.CloseMMFile());
  // With everything released, the closes of the mapping and of the file both fail. The description
  // joins the two, and the number is that of the file, the later one.
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1002), u"CloseMMFile",
                       kCloseText + Text(k32::ERROR_INVALID_HANDLE) + u"   " + kCloseText +
                           Text(k32::ERROR_INVALID_HANDLE)));

  CreateMemoryMappedFile fresh;
  // An object that was never opened gives the same description, so a completed close leaves no
  // stale handle behind.
  EXPECT_FALSE(fresh.CloseMMFile());
  EXPECT_EQ(fresh.LastMMErrorDescription, mm_.LastMMErrorDescription);
}

TEST_F(OpenCloseTest, FailedUnmapAndMappingCloseReportOnlyTheMapping) {
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  ASSERT_TRUE(mm_.CloseMMFile());
  // The paging file has no file handle, so the result is 1001 and not the joined 1002 of a regular
  // file. The view is gone as well, but the failed unmap is left out once a handle's close has
  // failed.
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1001), u"CloseMMFile",
                       kCloseText + Text(k32::ERROR_INVALID_HANDLE)));
}

TEST_F(OpenCloseTest, AMappingCloseThatFailsKeepsTheHandleForTheNextClose) {
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(2, permanent, name));
  // Refuses the mapping's close after the view has been unmapped. The object is left half closed:
  // no view, but still a mapping handle.
  engine::SetCloseHandleForTesting([](k32::HANDLE) {
    k32::SetLastError(k32::ERROR_ACCESS_DENIED);
    return k32::BOOL{0};
  });
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1001), u"CloseMMFile",
                       kCloseText + Text(k32::ERROR_ACCESS_DENIED)));
  EXPECT_TRUE(MappingExists(name)) << "a handle whose release failed is kept";

  // Now only the view is missing: the unmap fails alone.
  engine::SetCloseHandleForTesting({});
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1003), u"CloseMMFile",
                       kUnmapText + Text(k32::ERROR_INVALID_ADDRESS)));
  EXPECT_FALSE(MappingExists(name)) << "the second close released the kept handle";
}

TEST_F(OpenCloseTest, AFileCloseThatFailsKeepsTheHandleForTheNextClose) {
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(1, permanent, name));
  ASSERT_EQ(TemporaryFiles().size(), 1u);

  int calls = 0;
  engine::SetCloseHandleForTesting([&calls](k32::HANDLE handle) {
    // The first call is the mapping's and goes through; the second is the file's and is refused.
    if (++calls == 2) {
      k32::SetLastError(k32::ERROR_ACCESS_DENIED);
      return k32::BOOL{0};
    }
    return k32::CloseHandle(handle);
  });
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1002), u"CloseMMFile",
                       kCloseText + Text(k32::ERROR_ACCESS_DENIED)));
  EXPECT_EQ(TemporaryFiles().size(), 1u) << "the file handle is still held";

  engine::SetCloseHandleForTesting({});
  // The view and the mapping are already gone, so this close reports the mapping's 1001, yet it
  // goes on to the file and releases it. The temporary file disappears with that handle.
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1001), u"CloseMMFile",
                       kCloseText + Text(k32::ERROR_INVALID_HANDLE)));
  EXPECT_TRUE(TemporaryFiles().empty()) << "the kept file handle was released";
}

TEST_F(OpenCloseTest, FailingMappingAndFileClosesAreJoined) {
  std::u16string permanent = U16(dir_ / "f.dat");
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm_.OpenMMFile(0, permanent, name));
  std::vector<k32::HANDLE> asked;
  engine::SetCloseHandleForTesting([&asked](k32::HANDLE handle) {
    asked.push_back(handle);
    // A different error for each call makes the order visible in the text: access denied belongs
    // to the mapping, disk full to the file.
    k32::SetLastError(asked.size() == 1 ? k32::ERROR_ACCESS_DENIED : k32::ERROR_DISK_FULL);
    return k32::BOOL{0};
  });
  EXPECT_FALSE(mm_.CloseMMFile());
  EXPECT_TRUE(HasError(mm_, MMErrorNumber(1002), u"CloseMMFile",
                       kCloseText + Text(k32::ERROR_ACCESS_DENIED) + u"   " + kCloseText +
                           Text(k32::ERROR_DISK_FULL)));
  engine::SetCloseHandleForTesting({});
  EXPECT_FALSE(mm_.CloseMMFile());
  // 1003 stands for a failed unmap alone, so both handle closes must have succeeded this time; the
  // view had been unmapped by the first attempt.
  EXPECT_EQ(mm_.LastMMErrorNumber, MMErrorNumber(1003)) << "both handles released now";
}

} // namespace
