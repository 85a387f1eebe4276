// SPDX-License-Identifier: MIT
#include "reader/create_memory_mapped_file.h"

#include "engine/system_calls.h"
#include "reader/callback_link.h"
#include "reader/mm_error_numbers.h"

#include <limits>
#include <new>
#include <string>
#include <utility>

namespace reader {
namespace {

constexpr std::int32_t kBytesPerKilobyte = 1024;
// MapViewOfFile refuses an offset that is not a multiple of the allocation granularity, so the
// start of a view is counted in whole regions: region 3 begins at byte 196608.
constexpr std::int32_t kBytesPerRegion = 65536;

const char16_t *const kOpen = u"OpenAlreadyMappedFile";
const char16_t *const kRead = u"ReadAlreadyOpenedMMFile";
const char16_t *const kClose = u"CloseAlreadyOpenFile";

const char16_t *const kReadFailedPrefix = u"Error reading from memory-mapped file -- ";
// The refusals of a read that would not stay inside a live view.
const char16_t *const kNotOpenText =
    u"User-defined error -- the memory-mapped file is not open, there is no view to read from.";
const char16_t *const kNegativeOffsetText =
    u"User-defined error -- the offset into the mapped file is negative.";
const char16_t *const kOutsideViewText = u"User-defined error -- the bytes to read at this offset "
                                         u"reach beyond the end of the view that is mapped.";
const char16_t *const kNameNotInCodePageText =
    u"User-defined error -- the announced name of the memory-mapped file holds a character that "
    u"the single-byte code page cannot hold.";

} // namespace

CreateMemoryMappedFile::CreateMemoryMappedFile() : link_(ProgramCallbackLink()) {}

CreateMemoryMappedFile::CreateMemoryMappedFile(CallbackLink &link) : link_(link) {}

// If ScaledSize throws, the assignment never happens and the earlier size stands; this holds for
// all three scaled setters.
void CreateMemoryMappedFile::SetMapFileSize(std::int32_t kilobytes) {
  fileSize_ = engine::ScaledSize(kilobytes, kBytesPerKilobyte, "MapFileSize");
}

void CreateMemoryMappedFile::SetMapStartRegion(std::int32_t regions) {
  startRegion_ = engine::ScaledSize(regions, kBytesPerRegion, "MapStartRegion");
}

void CreateMemoryMappedFile::SetMapBytesToMap(std::int32_t kilobytes) {
  bytesToMap_ = engine::ScaledSize(kilobytes, kBytesPerKilobyte, "MapBytesToMap");
}

// Stored unchecked and unscaled. The offset matters only when a read starts, so it may change
// between reads of one open view, and a negative value is refused there.
void CreateMemoryMappedFile::SetMapOffset(std::int32_t bytes) {
  offset_ = bytes;
}

// Uses the region and length set beforehand. Each of the two steps raises its own flag once it has
// succeeded, so CloseAlreadyOpenFile releases exactly what is held.
bool CreateMemoryMappedFile::OpenAlreadyMappedFile(std::u16string &xstrMMFileName) {
  // Narrowed to "?", the name could open another writer's mapping.
  if (!engine::NameFitsCodePage(xstrMMFileName)) {
    MappingHandle = nullptr;
    SetError(kErrorNameNotInCodePage, kOpen, kNameNotInCodePageText);
    return false;
  }
  std::u16string errorText;
  kernel32::HANDLE handle = nullptr;
  const bool opened = engine::CallOpenFileMappingText(kernel32::FILE_MAP_READ, 0, xstrMMFileName,
                                                      handle, errorText);
  MappingHandle = handle;
  if (!opened) {
    SetError(kErrorOpeningMapping, kOpen, std::move(errorText));
    return false;
  }
  handleOpen_ = true;

  ViewAddress = engine::CallMapViewOfFileText(MappingHandle, kernel32::FILE_MAP_READ, 0,
                                              static_cast<kernel32::DWORD>(startRegion_),
                                              static_cast<kernel32::DWORD>(bytesToMap_), errorText);
  if (!ViewAddress) {
    viewMapped_ = false;
    // The handle is then closed directly, not through CloseAlreadyOpenFile, which starts by
    // clearing the error record and would lose this failure.
    SetError(kErrorMappingView, kOpen, std::move(errorText));
    // Nothing will ever read through a handle without a view, and the window
    // never closes an open that failed: release it here so it cannot linger
    // until the process ends.
    engine::CallCloseHandle(MappingHandle);
    handleOpen_ = false;
    return false;
  }
  viewMapped_ = true;
  mappedViewLength_ = bytesToMap_;
  return true;
}

std::int64_t CreateMemoryMappedFile::BytesReadableAtOffset() const {
  // An offset equal to the length is allowed and leaves 0 bytes. With a view of 4096 bytes, offset
  // 4000 leaves 96, while 5000 is caught here instead of giving a negative count.
  if (!viewMapped_ || offset_ < 0 || offset_ > mappedViewLength_) {
    return 0;
  }
  return mappedViewLength_ - offset_;
}

// The order matters: closing clears the error record, so the read's own error is recorded after
// it, with any closing error appended to the text first. Later reads report "not open" until the
// mapping is opened again.
void CreateMemoryMappedFile::FailRead(std::u16string &buffer, std::int32_t number,
                                      std::u16string text) {
  // A failed read always leaves the mapping released, whatever stopped it.
  if (!CloseAlreadyOpenFile()) {
    text += u"   " + LastMMErrorDescription;
  }
  SetError(number, kRead, std::move(text));
  buffer.clear();
}

// The buffer's size on entry is the request: the caller sizes it to the number of bytes wanted,
// one character for each.
bool CreateMemoryMappedFile::ReadAlreadyOpenedMMFile(std::u16string &xstrBuffer) {
  ClearErrorRecord();
  // This must come before any use of ViewAddress, which keeps its old value after a close and
  // would then point at unmapped memory.
  if (!viewMapped_) {
    FailRead(xstrBuffer, kErrorNotOpen, kNotOpenText);
    return false;
  }
  // The upper bound below would not catch this: offset -10 with 20 bytes ends at 10, inside the
  // view, yet starts before it.
  if (offset_ < 0) {
    FailRead(xstrBuffer, kErrorNegativeOffset, kNegativeOffsetText);
    return false;
  }
  const std::int64_t length = static_cast<std::int64_t>(xstrBuffer.size());
  // The sum is taken in 64 bits, so a large offset cannot wrap past the check. In a 4096-byte view
  // at offset 4000, 96 bytes pass and 97 are refused.
  if (offset_ + length > mappedViewLength_) {
    FailRead(xstrBuffer, kErrorOutsideView, kOutsideViewText);
    return false;
  }

  // The bytes go straight into the caller's buffer: a working copy would cost
  // a second buffer of fresh memory as large as the text (megabytes), and a
  // failed copy leaves the buffer "" all the same.
  kernel32::DWORD copyError = 0;
  bool copied = false;
  try {
    copied = engine::CopyMemoryToString(static_cast<const char *>(ViewAddress) + offset_,
                                        xstrBuffer, copyError);
  } catch (const std::bad_alloc &) {
    // Turned into an error code so that running out of memory also goes through FailRead and
    // releases the mapping.
    copyError = kernel32::ERROR_NOT_ENOUGH_MEMORY;
  }
  if (copied) {
    return true;
  }
  FailRead(xstrBuffer, kErrorReadingView, kReadFailedPrefix + engine::SystemErrorText(copyError));
  return false;
}

// The two releases are independent: a failed unmap still lets the handle be closed. With nothing
// open it returns true, but the error record is cleared all the same.
bool CreateMemoryMappedFile::CloseAlreadyOpenFile() {
  bool result = true;
  ClearErrorRecord();
  if (viewMapped_) {
    // Lowered before the call, so a release that fails is not tried again by a later close.
    viewMapped_ = false;
    if (!engine::CallUnmapViewOfFileFlag(ViewAddress)) {
      // Fetched at once, before building the message can make other calls that change the last
      // error.
      const kernel32::DWORD error = kernel32::GetLastError();
      result = false;
      SetError(kErrorUnmappingView, kClose,
               u"Error calling UnmapViewOfFile -- " + engine::SystemErrorText(error));
    }
  }
  if (handleOpen_) {
    handleOpen_ = false;
    if (engine::CallCloseHandle(MappingHandle) == 0) {
      const kernel32::DWORD error = kernel32::GetLastError();
      result = false;
      SetError(kErrorClosingMapping, kClose,
               u"Error closing the memory mapping -- " + engine::SystemErrorText(error));
    }
  }
  return result;
}

} // namespace reader
