// SPDX-License-Identifier: MIT
// The type library TesselClient: the interface _CreateMemoryMappedFile of the
// reader's creatable class on the bus, org.tessel.TesselClient.CreateMemoryMappedFile.
//
// Members in the order of their slots: the three error-record fields
// (read-write), SetCallbackStatus, the four write-only size properties,
// OpenAlreadyMappedFile, CloseAlreadyOpenFile and ReadAlreadyOpenedMMFile.
// A by-reference argument comes back as the out argument after the result;
// texts that may hold NULs travel as counted 16-bit texts (aq). Reading a
// write-only property fails as for a property that is not there; a write of
// another type than the property's is refused (the layer checks both).
#pragma once

#include "platform/automation/adaptor.h"
#include "platform/automation/text.h"

#include <QString>
#include <QVariant>

namespace reader {

class ServedMappedFile;

/// Exports a ServedMappedFile under the class's interface. Written by hand: the
/// size properties can be set but not read, which an interface description
/// cannot generate.
class TesselClientAdaptor : public automation::Adaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tessel.TesselClient.CreateMemoryMappedFile")
  Q_CLASSINFO("org.tessel.Automation.WriteOnly",
              "MapFileSize MapStartRegion MapBytesToMap MapOffset")
  Q_PROPERTY(int LastMMErrorNumber READ LastMMErrorNumber WRITE SetLastMMErrorNumber)
  Q_PROPERTY(QString LastMMErrorSource READ LastMMErrorSource WRITE SetLastMMErrorSource)
  Q_PROPERTY(
      QString LastMMErrorDescription READ LastMMErrorDescription WRITE SetLastMMErrorDescription)
  Q_PROPERTY(int MapFileSize READ WriteOnly WRITE SetMapFileSize)
  Q_PROPERTY(int MapStartRegion READ WriteOnly WRITE SetMapStartRegion)
  Q_PROPERTY(int MapBytesToMap READ WriteOnly WRITE SetMapBytesToMap)
  Q_PROPERTY(int MapOffset READ WriteOnly WRITE SetMapOffset)
public:
  explicit TesselClientAdaptor(ServedMappedFile *object);

  int LastMMErrorNumber() const;
  void SetLastMMErrorNumber(int value);
  QString LastMMErrorSource() const;
  void SetLastMMErrorSource(const QString &value);
  QString LastMMErrorDescription() const;
  void SetLastMMErrorDescription(const QString &value);

  /// The size properties can only be set (the layer never reads them).
  int WriteOnly() const { return 0; }
  void SetMapFileSize(int kilobytes);
  void SetMapStartRegion(int regions);
  void SetMapBytesToMap(int kilobytes);
  void SetMapOffset(int bytes);

public slots:
  bool SetCallbackStatus(bool xbolStatus, bool &xbolStatusOut);
  bool OpenAlreadyMappedFile(const QList<ushort> &xstrMMFileName, QList<ushort> &xstrMMFileNameOut);
  bool CloseAlreadyOpenFile();
  bool ReadAlreadyOpenedMMFile(const QList<ushort> &xstrBuffer, QList<ushort> &xstrBufferOut);

private:
  ServedMappedFile *object_;
};

} // namespace reader
