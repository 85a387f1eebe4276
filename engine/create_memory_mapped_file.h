// SPDX-License-Identifier: MIT
// The writer's mapped-file engine.
//
// One object holds a mapping request in bytes (set in the window's units),
// validates it, creates a named file mapping over a regular file, a temporary
// delete-on-close file or the paging file, maps one view of it, copies text in
// and out of that view and closes it again, announcing each step to the relay.
// Every operation returns a flag and leaves what went wrong in the public
// ErrorRecord (LastMMErrorNumber, LastMMErrorSource, LastMMErrorDescription);
// only the size setters throw (OverflowError).
#pragma once

#include "engine/error_record.h"
#include "engine/overflow_error.h"
#include "platform/kernel32/kernel32.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The writer's mapping of one named file mapping, with the link to the relay.
// Its ErrorRecord fields (LastMMErrorNumber, LastMMErrorSource,
// LastMMErrorDescription) come first, as public fields.
class CreateMemoryMappedFile : public ErrorRecord {
public:
  // Creates the mapping for file kind xlngFileType (0 regular file, 1 temporary
  // file deleted on close, 2 paging file) under the name xstrMMFileName and maps
  // the requested view. Both names are trimmed in place once they are checked.
  bool OpenMMFile(std::int32_t xlngFileType, std::u16string &xstrPermanentFileName,
                  std::u16string &xstrMMFileName);
  // Announces CLOSE, then releases the view, the mapping and the backing file.
  bool CloseMMFile();
  // Pads the text with NULs to a multiple of 4, copies it into the view at the
  // offset and announces the write; on success the argument holds the padded text.
  bool WriteMMFile(std::u16string &xstrWriteString);
  // Reads as many bytes at the offset as the buffer has characters (rounded up to
  // a multiple of 4); on success the buffer holds them, after a failed copy "".
  bool ReadMMFile(std::u16string &xstrBuffer);

  // How many characters the last successful WriteMMFile could not write as
  // typed (the code page lacks them; they went in as their best fit or "?").
  std::size_t CharactersNotWrittenAsTyped() const { return notWrittenAsTyped_; }

  // Size of the mapping in bytes; set in kilobytes.
  std::int32_t MapFileSize() const { return fileSize_; }
  void SetMapFileSize(std::int32_t kilobytes);
  // Where in the file the view begins, in bytes; set in units of 64 kilobytes.
  std::int32_t MapStartRegion() const { return startRegion_; }
  void SetMapStartRegion(std::int32_t regions);
  // Length of the view in bytes; set in kilobytes.
  std::int32_t MapBytesToMap() const { return bytesToMap_; }
  void SetMapBytesToMap(std::int32_t kilobytes);
  // Where in the view text is written or read, in bytes; a passed validation
  // rounds it up to a multiple of 4.
  std::int32_t MapOffset() const { return offset_; }
  void SetMapOffset(std::int32_t bytes);

  // Creates the program's relay object (RelayObject). False with an
  // automation error number in xlngErr when the relay cannot be reached.
  bool OpenSendData(std::int32_t &xlngErr);
  // Releases the program's relay object.
  bool CloseSendData(std::int32_t &xlngErr);
  // Hands one notification message to the relay. False with a description of
  // the failure in xstrErr when the relay did not take it.
  bool SendDataMsgServer(const std::u16string &xstrPassed, std::u16string &xstrErr);

private:
  // What a file kind is backed by: the path handed to CreateFileA and its
  // flags; no path for the paging file.
  struct BackingFile {
    std::u16string path;
    kernel32::DWORD flags = 0;
  };

  bool ValidateMapRequest(std::u16string &xstrText, bool xbolForOpening,
                          std::int32_t &xlngErrNumber, std::u16string &xstrErrText);
  bool PrepareCopy(std::u16string &xstrText, const char16_t *operation);
  void FailCopy(std::int32_t number, const char16_t *operation, std::u16string description);
  void CleanUpFailedOpen(std::int32_t number, std::u16string description);
  std::optional<BackingFile> ChooseBackingFile(std::int32_t xlngFileType,
                                               const std::u16string &xstrPermanentFileName);

  void *ViewAddress = nullptr;
  kernel32::HANDLE MappingHandle = nullptr;
  kernel32::HANDLE FileHandle = nullptr;
  std::int32_t offset_ = 0;
  std::int32_t bytesToMap_ = 0;
  std::int32_t startRegion_ = 0;
  std::int32_t fileSize_ = 0;
  std::int32_t FileKind = 0;
  std::u16string MappingName;
  // Length of the view that ViewAddress points to, as it was mapped: copies are
  // held to it even when the sizes change while the mapping is open.
  std::int64_t mappedViewLength_ = 0;
  std::size_t notWrittenAsTyped_ = 0;
  // The error of the last release in CloseMMFile that failed on a view or
  // handle it held (0 when none did): what a failed open's clean-up reports.
  kernel32::DWORD heldReleaseError_ = 0;
};

} // namespace engine
