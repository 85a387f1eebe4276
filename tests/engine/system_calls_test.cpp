// SPDX-License-Identifier: MIT
// The system-call module over the real kernel32 layer: wrappers, error texts,
// copy routines (also across a fault inside a view) and the reader's variants.
#include "engine_test_support.h"
#include "platform/kernel32/kernel32.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace engine_test;
namespace k32 = kernel32;

// Checks thin wrappers around kernel32 calls against the real layer, comparing return values,
// error numbers and message texts. Most wrappers hand the error back through a reference argument,
// the reader's variants build a text instead, and a few leave it in the thread's last-error value,
// so each test looks where its wrapper reports. The tests share nothing but the fixture and a
// small owner of a mapping and its view, which releases both through the same wrappers. A test
// that releases one of them itself must therefore set that field to null.
class SystemCallsTest : public EngineTest {};

// A live page-file mapping with one view, released at the end of the test;
// the test checks Mapped(), so that a failure names the test's line.
struct PageFileView {
  // A constructor cannot hold a fatal assertion, so nothing is checked here. Both calls run even
  // when the first one fails, and each keeps its own error number for the message of Mapped().
  explicit PageFileView(const std::u16string &name, k32::DWORD size = 65536) {
    mapping = engine::CallCreateFileMapping(k32::INVALID_HANDLE_VALUE, name, size, mappingError);
    view = engine::CallMapViewOfFile(mapping, k32::FILE_MAP_WRITE, 0, 0, size, viewError);
  }
  ~PageFileView() {
    k32::DWORD error = 0;
    // The view goes before the mapping it came from. A null field is skipped, which covers both a
    // failed construction and a test that has already released the resource.
    if (view) {
      engine::CallUnmapViewOfFile(view, error);
    }
    if (mapping) {
      engine::CallCloseHandle(mapping);
    }
  }
  // Both handle and view must be there. The failure message carries both error numbers, since a
  // failed mapping also makes the view fail and only the first number then tells the cause.
  testing::AssertionResult Mapped() const {
    if (mapping && view) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "mapping " << mapping << " (error " << mappingError
                                       << "), view " << view << " (error " << viewError << ")";
  }
  char *Bytes() const { return static_cast<char *>(view); }
  k32::HANDLE mapping = nullptr;
  void *view = nullptr;
  k32::DWORD mappingError = 0;
  k32::DWORD viewError = 0;
};

TEST_F(SystemCallsTest, CreateFileInMissingDirectoryGivesZeroAndTheSystemsNumber) {
  const auto path = FreshDirectory() / "missing" / "file.dat";
  k32::DWORD error = 0;
  // The file itself need not exist for this call, so it is the missing parent directory that makes
  // it fail, with the number for a path and not the one for a file.
  k32::HANDLE handle =
      engine::CallCreateFile(U16(path), k32::GENERIC_READ | k32::GENERIC_WRITE,
                             k32::FILE_SHARE_READ, k32::FILE_ATTRIBUTE_NORMAL, error);
  // Win32 reports a failed open as INVALID_HANDLE_VALUE, but the wrapper gives null, so callers of
  // every wrapper here can test a handle in the same way.
  EXPECT_EQ(handle, nullptr);
  EXPECT_NE(handle, k32::INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, k32::ERROR_PATH_NOT_FOUND);
}

TEST_F(SystemCallsTest, CreateFileOpensAlwaysAndKeepsContents) {
  const auto path = FreshDirectory() / "kept.dat";
  { std::ofstream(path) << "contents"; }
  // The value 99 is one the call must overwrite: finding 0 afterwards proves that success writes
  // the error argument and does not just leave it alone.
  k32::DWORD error = 99;
  k32::HANDLE handle =
      engine::CallCreateFile(U16(path), k32::GENERIC_READ | k32::GENERIC_WRITE,
                             k32::FILE_SHARE_READ, k32::FILE_ATTRIBUTE_NORMAL, error);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(error, 0u);
  // Closed before the contents are read back, because the handle was opened for writing and shares
  // the file for reading only.
  EXPECT_NE(engine::CallCloseHandle(handle), 0);
  EXPECT_EQ(ReadFileBytes(path), "contents");
}

// Win32 returns a valid handle for an existing name but sets the last error to "already exists".
// The wrapper reports 0 in that case, so a caller cannot learn from the error whether it made the
// mapping or joined one.
TEST_F(SystemCallsTest, CreateFileMappingOfAnExistingNameGivesAHandleAndNoError) {
  const std::u16string name = UniqueMappingName();
  PageFileView first(name);
  EXPECT_TRUE(first.Mapped());
  k32::DWORD error = 99;
  k32::HANDLE second = engine::CallCreateFileMapping(k32::INVALID_HANDLE_VALUE, name, 65536, error);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(error, 0u);
  // Each call gives a handle of its own to the shared mapping, so the second is closed here while
  // the first stays with its owner.
  EXPECT_NE(second, first.mapping);
  EXPECT_NE(engine::CallCloseHandle(second), 0);
}

TEST_F(SystemCallsTest, MapAndUnmapReportTheSystemsNumbers) {
  k32::DWORD error = 0;
  EXPECT_EQ(engine::CallMapViewOfFile(nullptr, k32::FILE_MAP_WRITE, 0, 0, 4096, error), nullptr);
  EXPECT_EQ(error, k32::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(engine::CallUnmapViewOfFile(nullptr, error));
  EXPECT_EQ(error, k32::ERROR_INVALID_ADDRESS);

  PageFileView live(UniqueMappingName());
  EXPECT_TRUE(live.Mapped());
  error = 99;
  EXPECT_TRUE(engine::CallUnmapViewOfFile(live.view, error));
  EXPECT_EQ(error, 0u);
  // The view is already unmapped, and the destructor would otherwise unmap the same address again.
  live.view = nullptr;
}

TEST_F(SystemCallsTest, SystemErrorTextDropsOneTrailingLineEnd) {
  // The expected text is fetched from the system itself and not written out, so the test holds
  // whatever language the messages are in.
  char raw[256] = {};
  k32::FormatMessageA(k32::FORMAT_MESSAGE_FROM_SYSTEM | k32::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                      k32::ERROR_FILE_NOT_FOUND, 0, raw, sizeof raw, nullptr);
  const std::string system(raw);
  // At least one character must stand before the line end. The size check also keeps the
  // subtraction of 2 below from wrapping on a short or empty text.
  ASSERT_GE(system.size(), 3u);
  ASSERT_EQ(system.substr(system.size() - 2), "\r\n");

  EXPECT_EQ(engine::SystemErrorText(k32::ERROR_FILE_NOT_FOUND),
            U16(system.substr(0, system.size() - 2)));
}

// A number without a system message gives an empty string, not a placeholder, so callers that
// append the text to a prefix end up with the prefix alone.
TEST_F(SystemCallsTest, SystemErrorTextOfAnUnknownNumberIsEmpty) {
  EXPECT_EQ(engine::SystemErrorText(0x2468ACE0u), u"");
  EXPECT_EQ(engine::SystemErrorText(0xFFFFFFFFu), u"");
}

// Looking up a message makes system calls of its own. The value set beforehand must survive them,
// so that a caller may build the text first and read the last error later.
TEST_F(SystemCallsTest, SystemErrorTextLeavesTheLastErrorValueAlone) {
  k32::SetLastError(k32::ERROR_ACCESS_DENIED);
  engine::SystemErrorText(k32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k32::GetLastError(), k32::ERROR_ACCESS_DENIED);
}

TEST_F(SystemCallsTest, CopyStringToMemoryWritesExactlyOneBytePerCharacter) {
  // Twelve characters go to bytes 4 to 15 of 20, which leaves four guard bytes on each side. A
  // terminator written after the text would overwrite byte 16 and show up in the comparison.
  std::array<char, 20> memory;
  memory.fill('x');
  k32::DWORD error = 99;
  // A stale value from an earlier call must not make a good copy fail.
  k32::SetLastError(k32::ERROR_FILE_NOT_FOUND);
  // The explicit length 12 keeps the embedded null and what follows it; without it the string
  // would end after "abc".
  ASSERT_TRUE(engine::CopyStringToMemory(memory.data() + 4,
                                         std::u16string(u"abc\0ef\u00e9hij!?", 12), error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(std::string(memory.data(), memory.size()), std::string("xxxxabc\0ef\xe9hij!?xxxx", 20));
}

// One character still takes one byte when the code page lacks it, so the b after it lands at index
// 2.
TEST_F(SystemCallsTest, CopyStringToMemoryWritesAMissingCharacterAsQuestionMark) {
  std::array<char, 4> memory{};
  k32::DWORD error = 0;
  ASSERT_TRUE(engine::CopyStringToMemory(memory.data(), u"a\u4e2db", error));
  EXPECT_EQ(std::string(memory.data(), 3), "a?b");
}

TEST_F(SystemCallsTest, CopyMemoryToStringReadsAsManyBytesAsTheTextHasCharacters) {
  // The literal is split because F is a hexadecimal digit and would otherwise be read as part of
  // the \xe9 escape.
  const char memory[] = "AB\0D\xe9"
                        "FGHIJ";
  std::u16string text = u"12345678";
  k32::DWORD error = 99;
  k32::SetLastError(k32::ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(engine::CopyMemoryToString(memory, text, error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(text, std::u16string(u"AB\0D\u00e9FGH", 8));
}

// Covers the byte values windows-1252 leaves undefined too. Byte 0x80 must become U+20AC, which
// shows that the bytes are decoded through the code page and not merely widened.
TEST_F(SystemCallsTest, EveryByteValueSurvivesARoundTripThroughText) {
  std::array<char, 256> bytes;
  for (int i = 0; i < 256; ++i) {
    bytes[i] = static_cast<char>(i);
  }
  std::u16string text(256, u' ');
  k32::DWORD error = 0;
  ASSERT_TRUE(engine::CopyMemoryToString(bytes.data(), text, error));
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(text[0], u'\0');
  EXPECT_EQ(text[0x80], u'\u20ac');
  std::array<char, 256> back{};
  ASSERT_TRUE(engine::CopyStringToMemory(back.data(), text, error));
  EXPECT_EQ(back, bytes);
}

// A file-backed view whose file another party cut short: the pages have no
// backing any more, so touching them faults; the layer's guarded copy turns the
// fault into a last-error value.
TEST_F(SystemCallsTest, CopiesAcrossAFaultInsideTheViewFailWithTheSystemsNumber) {
#ifdef _WIN32
  GTEST_SKIP() << "cuts a file under a live view, which the platform refuses (1224)";
#else
  const auto path = FreshDirectory() / "cut.dat";
  k32::DWORD error = 0;
  k32::HANDLE file =
      engine::CallCreateFile(U16(path), k32::GENERIC_READ | k32::GENERIC_WRITE,
                             k32::FILE_SHARE_READ, k32::FILE_ATTRIBUTE_NORMAL, error);
  ASSERT_NE(file, nullptr) << error;
  // The new file is empty, and creating the mapping extends it to 131072 bytes. The view then
  // covers its second half.
  k32::HANDLE mapping = engine::CallCreateFileMapping(file, UniqueMappingName(), 131072, error);
  ASSERT_NE(mapping, nullptr) << error;
  void *view = engine::CallMapViewOfFile(mapping, k32::FILE_MAP_WRITE, 0, 65536, 65536, error);
  ASSERT_NE(view, nullptr) << error;
  // The cut has to come after the mapping and the view exist, since the pages lose their backing
  // only then.
  std::filesystem::resize_file(path, 0);

  EXPECT_FALSE(engine::CopyStringToMemory(view, u"text", error));
  EXPECT_EQ(error, k32::ERROR_NOACCESS);
  std::u16string text = u"1234";
  // Cleared because the failed write above left the very number expected again below.
  error = 0;
  EXPECT_FALSE(engine::CopyMemoryToString(view, text, error));
  EXPECT_EQ(error, k32::ERROR_NOACCESS);
  // A failed read gives back an empty text, so half-copied data cannot be taken for a result.
  EXPECT_EQ(text, u"");

  EXPECT_TRUE(engine::CallUnmapViewOfFile(view, error));
  EXPECT_NE(engine::CallCloseHandle(mapping), 0);
  EXPECT_NE(engine::CallCloseHandle(file), 0);
#endif
}

// Bytes 2 to 5 are cleared, and the two on either side show that neither end is overrun.
TEST_F(SystemCallsTest, ZeroMemoryClearsExactlyTheGivenLength) {
  std::array<char, 8> memory;
  memory.fill('x');
  engine::CallZeroMemory(memory.data() + 2, 4);
  EXPECT_EQ(std::string(memory.data(), 8), std::string("xx\0\0\0\0xx", 8));
}

TEST_F(SystemCallsTest, ReaderOpenFileMappingTextOfAMissingName) {
  // Both outputs start with values that a failure must replace: the handle with null, the text
  // with the message.
  k32::HANDLE handle = reinterpret_cast<k32::HANDLE>(1);
  std::u16string text = u"before";
  EXPECT_FALSE(
      engine::CallOpenFileMappingText(k32::FILE_MAP_READ, 0, UniqueMappingName(), handle, text));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(text, u"Error calling OpenAlreadyMappedFile -- " + Text(k32::ERROR_FILE_NOT_FOUND));
  // Without this check an empty system text would let the comparison above hold for a bare prefix.
  EXPECT_FALSE(Text(k32::ERROR_FILE_NOT_FOUND).empty());
}

TEST_F(SystemCallsTest, ReaderVariantsOverALiveMapping) {
  const std::u16string name = UniqueMappingName();
  PageFileView writer(name, 131072);
  EXPECT_TRUE(writer.Mapped());
  writer.Bytes()[65536] = 'W';

  k32::HANDLE handle = nullptr;
  std::u16string text = u"left as it was";
  ASSERT_TRUE(engine::CallOpenFileMappingText(k32::FILE_MAP_READ, 0, name, handle, text));
  EXPECT_NE(handle, nullptr);
  // A successful open leaves the text alone, whereas a successful map further down empties it.
  EXPECT_EQ(text, u"left as it was");

  // The offset 131072 is the very end of the mapping, so no byte is left to map. The test asks for
  // some system text after the prefix without fixing which.
  void *beyond = engine::CallMapViewOfFileText(handle, k32::FILE_MAP_READ, 0, 131072, 65536, text);
  EXPECT_EQ(beyond, nullptr);
  EXPECT_TRUE(text.starts_with(u"Error calling MapViewOfFile -- ")) << Printable(text);
  EXPECT_GT(text.size(), std::u16string(u"Error calling MapViewOfFile -- ").size());

  void *view = engine::CallMapViewOfFileText(handle, k32::FILE_MAP_READ, 0, 65536, 65536, text);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(static_cast<const char *>(view)[0], 'W');

  EXPECT_TRUE(engine::CallUnmapViewOfFileFlag(view));
  // This variant has no error argument, so the reason for the second, failing call is read from
  // the last-error value.
  EXPECT_FALSE(engine::CallUnmapViewOfFileFlag(view));
  EXPECT_EQ(k32::GetLastError(), k32::ERROR_INVALID_ADDRESS);
  EXPECT_NE(engine::CallCloseHandle(handle), 0);
}

TEST_F(SystemCallsTest, CloseHandleSeamReplacesOnlyTheCallAndCanBeUndone) {
  PageFileView live(UniqueMappingName());
  EXPECT_TRUE(live.Mapped());
  std::vector<k32::HANDLE> seen;
  engine::SetCloseHandleForTesting([&](k32::HANDLE handle) {
    seen.push_back(handle);
    k32::SetLastError(k32::ERROR_ACCESS_DENIED);
    return k32::BOOL{0};
  });
  EXPECT_EQ(engine::CallCloseHandle(live.mapping), 0);
  EXPECT_EQ(k32::GetLastError(), k32::ERROR_ACCESS_DENIED);
  EXPECT_EQ(seen, std::vector<k32::HANDLE>{live.mapping});

  // An empty function restores the real call. This must happen before the owner is destroyed,
  // because its destructor closes through the same wrapper.
  engine::SetCloseHandleForTesting({});
  EXPECT_NE(engine::CallCloseHandle(live.mapping), 0);
  EXPECT_EQ(engine::CallCloseHandle(live.mapping), 0);
  EXPECT_EQ(k32::GetLastError(), k32::ERROR_INVALID_HANDLE);
  // The handle was closed above, so the destructor must not close it again; the view is still left
  // to it.
  live.mapping = nullptr;
}

} // namespace
