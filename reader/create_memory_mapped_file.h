// SPDX-License-Identifier: MIT
// The reader's mapped-file class.
//
// A smaller sibling of the writer's engine: it never creates a mapping. It
// opens by name a mapping that the writer created, maps a read-only view of the
// region the writer announced, copies bytes out of that view and closes it
// again. Every operation returns a flag and leaves what went wrong in the public
// ErrorRecord; only the size setters throw (engine::OverflowError). The same
// class registers the reader with the relay (SetCallbackStatus).
#pragma once

#include "engine/error_record.h"
#include "engine/overflow_error.h"
#include "platform/kernel32/kernel32.h"

#include <cstdint>
#include <string>

namespace reader {

class CallbackLink;

/// The reader's read-only access to one named file mapping, and its
/// registration with the relay. Its ErrorRecord fields (LastMMErrorNumber,
/// LastMMErrorSource, LastMMErrorDescription) come first, as public fields.
class CreateMemoryMappedFile : public engine::ErrorRecord {
public:
  /// A class that registers through the program's one CallbackLink.
  CreateMemoryMappedFile();
  /// A class that registers through the given link (which must outlive it).
  explicit CreateMemoryMappedFile(CallbackLink &link);

  /// True registers the reader's callback with the relay, false drops it; true
  /// on success either way.
  bool SetCallbackStatus(bool &xbolStatus);

  /// Size of the writer's mapping, set in kilobytes (kept, never used).
  void SetMapFileSize(std::int32_t kilobytes);
  /// Start of the view, set in units of 64 KiB.
  void SetMapStartRegion(std::int32_t regions);
  /// Length of the view, set in kilobytes.
  void SetMapBytesToMap(std::int32_t kilobytes);
  /// Where in the view a read begins, in bytes.
  void SetMapOffset(std::int32_t bytes);

  /// Opens the named mapping read-only and maps the view given by the start
  /// region and the bytes to map. Leaves the error record as it was on success.
  bool OpenAlreadyMappedFile(std::u16string &xstrMMFileName);
  /// Unmaps the view and closes the mapping handle; releases nothing that is
  /// not open, so a second close is harmless.
  bool CloseAlreadyOpenFile();
  /// Reads as many bytes at the offset as the buffer has characters; on
  /// failure the buffer is "" and the mapping has been closed.
  bool ReadAlreadyOpenedMMFile(std::u16string &xstrBuffer);

  /// Whether a view is mapped now.
  bool IsViewMapped() const { return viewMapped_; }
  /// How many bytes of the mapped view lie at and after the offset: the most a
  /// read can take; 0 when no view is mapped or the offset lies outside it.
  std::int64_t BytesReadableAtOffset() const;

private:
  void FailRead(std::u16string &buffer, std::int32_t number, std::u16string text);

  CallbackLink &link_;

  void *ViewAddress = nullptr;
  kernel32::HANDLE MappingHandle = nullptr;
  std::int32_t offset_ = 0;
  std::int32_t bytesToMap_ = 0;
  std::int32_t startRegion_ = 0;
  std::int32_t fileSize_ = 0;
  // The two fields above keep their values after a close, as the record of
  // what was released; these say whether they still name something live.
  bool viewMapped_ = false;
  bool handleOpen_ = false;
  // Length of the view as it was mapped, so reads are held to it even when the
  // sizes change while it is open.
  std::int64_t mappedViewLength_ = 0;
};

} // namespace reader
