// SPDX-License-Identifier: MIT
#include "engine/create_memory_mapped_file.h"

#include "engine/mm_error_numbers.h"
#include "engine/platform_id.h"
#include "engine/system_calls.h"
#include "engine/tmp_name_path.h"
#include "messages/messages.h"

#include <limits>
#include <utility>

namespace engine {

namespace {

constexpr char16_t kCleanUpJoin[] = u"   ";

constexpr kernel32::DWORD kFileAccess = kernel32::GENERIC_READ | kernel32::GENERIC_WRITE;
constexpr kernel32::DWORD kFileShare = kernel32::FILE_SHARE_READ;
constexpr kernel32::DWORD kRegularFileFlags =
    kernel32::FILE_ATTRIBUTE_NORMAL | kernel32::FILE_FLAG_RANDOM_ACCESS;
constexpr kernel32::DWORD kTemporaryFileFlags = kernel32::FILE_FLAG_DELETE_ON_CLOSE;
constexpr kernel32::DWORD kCloseAnnouncementPause = 1000;

constexpr std::int32_t kRegularFile = 0;
constexpr std::int32_t kTemporaryFile = 1;
constexpr std::int32_t kPagingFile = 2;

using messages::TrimSpaces;

// The error texts of the request check.
constexpr char16_t kTextEmpty[] =
    u"User-defined error -- passed empty text string to write to memory-mapped file.";
constexpr char16_t kTextStartRegion[] =
    u"User-defined error -- the starting 64k segment of the mapped file is greater than or equal "
    u"to the size of the file.";
constexpr char16_t kTextRegionBeyondFile[] =
    u"User-defined error -- the location of the starting 64k segment pluse the bytes requested to "
    u"map is greater than the file size.";
constexpr char16_t kTextBytesToMap[] =
    u"User-defined error -- passed more bytes-to-map than the size of the file minus the 64k "
    u"offset into the file you specified.";
constexpr char16_t kTextOffset[] =
    u"User-defined error -- the offset into the mapped file is greater than the size of the bytes "
    u"mapped.";

// The refusals of a copy that would not stay inside a live view.
constexpr char16_t kTextNotOpen[] =
    u"User-defined error -- the memory-mapped file is not open, there is no view to copy to or "
    u"from.";
constexpr char16_t kTextNegativeOffset[] =
    u"User-defined error -- the offset into the mapped file is negative.";
constexpr char16_t kTextOutsideView[] =
    u"User-defined error -- the text at this offset reaches beyond the end of the view that is "
    u"mapped.";

// The refusals of a name that would not reach the system unchanged.
constexpr char16_t kTextMappingNameNotInCodePage[] =
    u"User-defined error -- the name of the memory-mapped file holds a character that the "
    u"single-byte code page cannot hold.";
constexpr char16_t kTextFileNameNotInCodePage[] =
    u"User-defined error -- the permanent file name holds a character that the single-byte code "
    u"page cannot hold.";

// The refusal of a name that no information message could carry to the relay.
constexpr char16_t kTextMappingNameTooLong[] =
    u"User-defined error -- the name of the memory-mapped file, with the spaces around it, is "
    u"longer than 4036 characters.";
static_assert(messages::kMaxAnnouncedNameLength == 4036, "the text names the limit");

} // namespace

void CreateMemoryMappedFile::SetMapFileSize(std::int32_t kilobytes) {
  fileSize_ = ScaledSize(kilobytes, 1024, "MapFileSize");
}

void CreateMemoryMappedFile::SetMapStartRegion(std::int32_t regions) {
  startRegion_ = ScaledSize(regions, 65536, "MapStartRegion");
}

void CreateMemoryMappedFile::SetMapBytesToMap(std::int32_t kilobytes) {
  bytesToMap_ = ScaledSize(kilobytes, 1024, "MapBytesToMap");
}

void CreateMemoryMappedFile::SetMapOffset(std::int32_t bytes) {
  offset_ = bytes;
}

bool CreateMemoryMappedFile::ValidateMapRequest(std::u16string &xstrText, bool xbolForOpening,
                                                std::int32_t &xlngErrNumber,
                                                std::u16string &xstrErrText) {
  auto fail = [&](std::int32_t number, const char16_t *text) {
    xlngErrNumber = number;
    xstrErrText = text;
    return false;
  };
  if (!xbolForOpening) {
    if (xstrText.empty()) {
      return fail(kErrorEmptyText, kTextEmpty);
    }
    if (const std::size_t rest = xstrText.size() % 4; rest != 0) {
      xstrText.append(4 - rest, u'\0');
    }
  }
  // All sums and differences in 64 bits: no request can wrap around.
  const std::int64_t length = static_cast<std::int64_t>(xstrText.size());
  const std::int64_t fileSize = fileSize_;
  const std::int64_t startRegion = startRegion_;
  const std::int64_t bytesToMap = bytesToMap_;
  const std::int64_t offset = offset_;
  if (startRegion >= fileSize) {
    return fail(kErrorStartRegionTooLarge, kTextStartRegion);
  }
  if (fileSize < startRegion + bytesToMap) {
    return fail(kErrorRegionBeyondFile, kTextRegionBeyondFile);
  }
  if (bytesToMap > fileSize - offset) {
    return fail(kErrorBytesToMapTooLarge, kTextBytesToMap);
  }
  if (xbolForOpening ? offset > bytesToMap : offset > bytesToMap - length) {
    return fail(kErrorOffsetTooLarge, kTextOffset);
  }
  // Up to the next multiple of 4 above the offset, for negative offsets too.
  if (const std::int64_t rest = ((offset % 4) + 4) % 4; rest != 0) {
    const std::int64_t rounded = offset + 4 - rest;
    if (rounded > std::numeric_limits<std::int32_t>::max()) {
      return fail(kErrorOffsetTooLarge, kTextOffset);
    }
    offset_ = static_cast<std::int32_t>(rounded);
  }
  return true;
}

// A copy between the text and the view: the request is checked with the text
// padded where it stands, and the copy held to the view as it was mapped. A
// refused copy leaves the text at the caller's length, with the error set.
bool CreateMemoryMappedFile::PrepareCopy(std::u16string &xstrText, const char16_t *operation) {
  const std::size_t callerLength = xstrText.size();
  std::int32_t number = 0;
  std::u16string errorText;
  if (!ValidateMapRequest(xstrText, false, number, errorText)) {
    xstrText.resize(callerLength);
    SetError(number, operation, std::move(errorText));
    return false;
  }
  const std::size_t length = xstrText.size();
  auto refuse = [&](std::int32_t refusal, const char16_t *text) {
    xstrText.resize(callerLength);
    SetError(refusal, operation, text);
    return false;
  };
  if (ViewAddress == nullptr) {
    return refuse(kErrorNotOpen, kTextNotOpen);
  }
  if (offset_ < 0) {
    return refuse(kErrorNegativeOffset, kTextNegativeOffset);
  }
  if (std::int64_t{offset_} + static_cast<std::int64_t>(length) > mappedViewLength_) {
    return refuse(kErrorOutsideView, kTextOutsideView);
  }
  return true;
}

// A copy that faulted: the mapping is closed, and a failed clean-up is told
// after the fault.
void CreateMemoryMappedFile::FailCopy(std::int32_t number, const char16_t *operation,
                                      std::u16string description) {
  if (!CloseMMFile()) {
    description += kCleanUpJoin + LastMMErrorDescription;
  }
  SetError(number, operation, std::move(description));
}

bool CreateMemoryMappedFile::OpenMMFile(std::int32_t xlngFileType,
                                        std::u16string &xstrPermanentFileName,
                                        std::u16string &xstrMMFileName) {
  constexpr char16_t kOperation[] = u"OpenMMFile";
  FileKind = xlngFileType;
  MappingName = xstrMMFileName;
  ClearErrorRecord();

  std::u16string noText;
  std::int32_t number = 0;
  std::u16string text;
  if (!ValidateMapRequest(noText, true, number, text)) {
    SetError(number, kOperation, std::move(text));
    return false;
  }

  xstrMMFileName = TrimSpaces(xstrMMFileName);
  if (xstrMMFileName.empty()) {
    SetError(kErrorBlankMappingName, kOperation,
             u"User-defined error -- passed a blank name for the memory-mapped file.");
    return false;
  }
  if (xlngFileType == kRegularFile) {
    xstrPermanentFileName = TrimSpaces(xstrPermanentFileName);
    if (xstrPermanentFileName.empty()) {
      SetError(kErrorBlankPermanentName, kOperation,
               u"User-defined error -- passed a blank name for the permanent file name.");
      return false;
    }
  }
  if (xlngFileType != kRegularFile && xlngFileType != kTemporaryFile &&
      xlngFileType != kPagingFile) {
    SetError(kErrorBadFileType, kOperation,
             u"User-defined error -- the file-type must be 0, 1 or 2.");
    return false;
  }
  // Before anything is created: a name narrowed to "?" could name another
  // writer's object or file.
  if (!NameFitsCodePage(xstrMMFileName)) {
    SetError(kErrorMappingNameNotInCodePage, kOperation, kTextMappingNameNotInCodePage);
    return false;
  }
  if (xlngFileType == kRegularFile && !NameFitsCodePage(xstrPermanentFileName)) {
    SetError(kErrorFileNameNotInCodePage, kOperation, kTextFileNameNotInCodePage);
    return false;
  }

  // The information message carries the name as given, spaces and all: one
  // the relay would refuse is refused here, before anything is created.
  if (MappingName.size() > messages::kMaxAnnouncedNameLength) {
    SetError(kErrorMappingNameTooLong, kOperation, kTextMappingNameTooLong);
    return false;
  }

  const std::optional<BackingFile> backing = ChooseBackingFile(xlngFileType, xstrPermanentFileName);
  if (!backing) {
    return false;
  }

  kernel32::DWORD lastError = 0;
  if (xlngFileType == kPagingFile) {
    FileHandle = kernel32::INVALID_HANDLE_VALUE;
  } else {
    FileHandle = CallCreateFile(backing->path, kFileAccess, kFileShare, backing->flags, lastError);
    if (FileHandle == nullptr) {
      CleanUpFailedOpen(kErrorCreatingFile,
                        u"Error creating the memory mapping -- " + SystemErrorText(lastError));
      return false;
    }
  }

  MappingHandle = CallCreateFileMapping(FileHandle, xstrMMFileName,
                                        static_cast<kernel32::DWORD>(fileSize_), lastError);
  if (MappingHandle == nullptr) {
    CleanUpFailedOpen(kErrorCreatingMapping,
                      u"Error calling CreateMemMapping -- " + SystemErrorText(lastError));
    return false;
  }

  ViewAddress = CallMapViewOfFile(MappingHandle, kernel32::FILE_MAP_WRITE, 0,
                                  static_cast<kernel32::DWORD>(startRegion_),
                                  static_cast<kernel32::DWORD>(bytesToMap_), lastError);
  mappedViewLength_ = ViewAddress ? bytesToMap_ : 0;
  if (ViewAddress == nullptr) {
    CleanUpFailedOpen(kErrorMappingView,
                      u"Error calling MapViewOfFile -- " + SystemErrorText(lastError));
    return false;
  }

  if (PlatformId == 1) {
    CallZeroMemory(ViewAddress, static_cast<kernel32::DWORD>(bytesToMap_));
  }
  return true;
}

// The kind, already checked, decides the backing: a fresh temporary file, the
// permanent file, or the paging file (no path). A temporary name that cannot
// be made fails with nothing created.
std::optional<CreateMemoryMappedFile::BackingFile>
CreateMemoryMappedFile::ChooseBackingFile(std::int32_t xlngFileType,
                                          const std::u16string &xstrPermanentFileName) {
  constexpr char16_t kOperation[] = u"OpenMMFile";
  switch (xlngFileType) {
  case kTemporaryFile: {
    // The calls that make the name set the last-error value only when they
    // fail; a value left from before must not pass for their reason.
    kernel32::SetLastError(0);
    std::u16string path = TmpNamePath().GetTmpNamePath();
    if (TrimSpaces(path).empty()) {
      // The system's reason, and which directory is in the way, when there is one.
      std::u16string text = u"Could not create a temporary file name.";
      if (const kernel32::DWORD reason = kernel32::GetLastError(); reason != 0) {
        text += u" -- " + SystemErrorText(reason);
      }
      SetError(kErrorNoTemporaryName, kOperation, std::move(text));
      return std::nullopt;
    }
    return BackingFile{std::move(path), kTemporaryFileFlags};
  }
  case kRegularFile:
    return BackingFile{xstrPermanentFileName, kRegularFileFlags};
  default: // the paging file: OpenMMFile has refused every other kind
    return BackingFile{};
  }
}

void CreateMemoryMappedFile::CleanUpFailedOpen(std::int32_t number, std::u16string description) {
  // Only the failed release of something that was made says anything: the
  // close of a handle this attempt never made fails too, and would add a
  // text ("The handle is invalid.") that hides what happened.
  if (!CloseMMFile() && heldReleaseError_ != 0) {
    description += kCleanUpJoin + SystemErrorText(heldReleaseError_);
  }
  SetError(number, u"OpenMMFile", std::move(description));
}

bool CreateMemoryMappedFile::CloseMMFile() {
  constexpr char16_t kOperation[] = u"CloseMMFile";
  bool result = true;
  ClearErrorRecord();
  heldReleaseError_ = 0;

  std::u16string sendError;
  if (SendDataMsgServer(messages::ControlMessage(messages::ControlVerb::Close), sendError) &&
      PlatformId == 1) {
    CallSleep(kCloseAnnouncementPause);
  }

  // A released view or handle is forgotten at once, so that no later close
  // can release it a second time; it is handed on as none (0) instead.
  kernel32::DWORD lastError = 0;
  const bool heldView = ViewAddress != nullptr;
  const bool unmapped = CallUnmapViewOfFile(ViewAddress, lastError);
  // A failed unmap means there was no view at that address: forget it all the same.
  ViewAddress = nullptr;
  mappedViewLength_ = 0;
  if (!unmapped) {
    result = false;
    if (heldView) {
      heldReleaseError_ = lastError;
    }
    SetError(kErrorUnmappingView, kOperation,
             u"Error calling UnmapViewOfFile -- " + SystemErrorText(lastError));
  }

  if (CallCloseHandle(MappingHandle) == 0) {
    lastError = kernel32::GetLastError();
    result = false;
    if (MappingHandle != nullptr) {
      heldReleaseError_ = lastError;
    }
    SetError(kErrorClosingMapping, kOperation,
             u"Error closing the memory mapping -- " + SystemErrorText(lastError));
  } else {
    MappingHandle = nullptr;
  }

  if (FileKind != kPagingFile) {
    if (CallCloseHandle(FileHandle) == 0) {
      lastError = kernel32::GetLastError();
      result = false;
      if (FileHandle != nullptr) {
        heldReleaseError_ = lastError;
      }
      std::u16string text = u"Error closing the memory mapping -- " + SystemErrorText(lastError);
      if (!LastMMErrorDescription.empty()) {
        text = LastMMErrorDescription + kCleanUpJoin + text;
      }
      SetError(kErrorClosingFile, kOperation, std::move(text));
    } else {
      FileHandle = nullptr;
    }
  }
  return result;
}

bool CreateMemoryMappedFile::WriteMMFile(std::u16string &xstrWriteString) {
  constexpr char16_t kOperation[] = u"WriteMMFile";
  ClearErrorRecord();
  notWrittenAsTyped_ = 0;
  // The text is checked, padded and converted where it stands, with no copy of
  // it; the caller's string keeps the padding only if the copy succeeds.
  const std::size_t callerLength = xstrWriteString.size();
  if (!PrepareCopy(xstrWriteString, kOperation)) {
    return false;
  }
  const std::size_t length = xstrWriteString.size();

  kernel32::DWORD lastError = 0;
  std::size_t notAsTyped = 0;
  const bool copied = CopyStringToMemory(static_cast<char *>(ViewAddress) + offset_,
                                         xstrWriteString, lastError, notAsTyped);
  if (copied) {
    notWrittenAsTyped_ = notAsTyped;
  } else {
    xstrWriteString.resize(callerLength);
    FailCopy(kErrorWritingView, kOperation,
             u"Error writing to memory-mapped file -- " + SystemErrorText(lastError));
  }
  // Announced after a failed copy too, after the clean-up's CLOSE: the reader
  // that looks for the mapping then reports that it is gone, so the failure
  // is never silent on its side.
  std::u16string sendError;
  SendDataMsgServer(messages::InfoMessage(MappingName, fileSize_, startRegion_, bytesToMap_,
                                          static_cast<std::int32_t>(length), offset_),
                    sendError);
  return copied;
}

bool CreateMemoryMappedFile::ReadMMFile(std::u16string &xstrBuffer) {
  constexpr char16_t kOperation[] = u"ReadMMFile";
  ClearErrorRecord();
  // The buffer is checked and padded where it stands and the bytes are widened
  // straight into it; a refused request leaves it as it was.
  if (!PrepareCopy(xstrBuffer, kOperation)) {
    return false;
  }

  kernel32::DWORD lastError = 0;
  if (CopyMemoryToString(static_cast<const char *>(ViewAddress) + offset_, xstrBuffer, lastError)) {
    return true;
  }
  FailCopy(kErrorReadingView, kOperation,
           u"Error reading from memory-mapped file -- " + SystemErrorText(lastError));
  xstrBuffer.clear();
  return false;
}

} // namespace engine
