// SPDX-License-Identifier: MIT
// The reader's CreateMemoryMappedFile as an object of its creatable class in
// the type library TesselClient (interface in tessel_client_adaptor.h): what
// another process reaches when it creates TesselClient's class.
#pragma once

#include "platform/automation/exported_object.h"
#include "platform/automation/text.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"

#include <QString>
#include <QVariant>

namespace reader {

/// One served CreateMemoryMappedFile, with a registration link of its own.
class ServedMappedFile : public automation::ExportedObject {
  Q_OBJECT
public:
  ServedMappedFile();
  /// A client that drops its object releases what the object holds: its view
  /// and mapping handle are closed.
  ~ServedMappedFile() override;

  std::int32_t LastMMErrorNumber() const { return mm_.LastMMErrorNumber; }
  void SetLastMMErrorNumber(std::int32_t value) { mm_.LastMMErrorNumber = value; }
  QString LastMMErrorSource() const { return QString::fromStdU16String(mm_.LastMMErrorSource); }
  void SetLastMMErrorSource(const QString &value) {
    mm_.LastMMErrorSource = value.toStdU16String();
  }
  QString LastMMErrorDescription() const {
    return QString::fromStdU16String(mm_.LastMMErrorDescription);
  }
  void SetLastMMErrorDescription(const QString &value) {
    mm_.LastMMErrorDescription = value.toStdU16String();
  }

  /// The size setters; a value whose conversion overflows leaves the earlier
  /// value. A bus property write has no error reply to carry the overflow, so
  /// only a method call would hear of it.
  void SetMapFileSize(std::int32_t kilobytes);
  void SetMapStartRegion(std::int32_t regions);
  void SetMapBytesToMap(std::int32_t kilobytes);
  void SetMapOffset(std::int32_t bytes);

  bool SetCallbackStatus(bool xbolStatus, bool &xbolStatusOut);
  bool OpenAlreadyMappedFile(const automation::WireText &xstrMMFileName,
                             automation::WireText &xstrMMFileNameOut);
  bool CloseAlreadyOpenFile();
  bool ReadAlreadyOpenedMMFile(const automation::WireText &xstrBuffer,
                               automation::WireText &xstrBufferOut);

private:
  template <typename Setter> void SetSize(Setter set);

  CallbackLink link_;
  CreateMemoryMappedFile mm_;
};

} // namespace reader
