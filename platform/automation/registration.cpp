#include "platform/automation/registration.h"

#include "platform/automation/detail/bus_daemon.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/error.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace automation {
namespace {

// A well-known bus name: at least two dot-separated elements of letters,
// digits, '_' and '-', not starting with a digit. This also keeps the file
// name inside the services directory.
bool isWellKnownName(const QString &name) {
  static const QRegularExpression pattern(
      QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
  return name.size() <= 255 && pattern.match(name).hasMatch();
}

// The bus splits Exec like a shell command line; quote the path so that no
// character in it can split it or change its meaning.
QString quotedForExec(const QString &path) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
  if (plain.match(path).hasMatch()) {
    return path;
  }
  QString quoted = path;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool reloadBus() {
  if (!QDBusConnection::sessionBus().isConnected()) {
    return false;
  }
  const QDBusMessage call = busDaemonCall(QStringLiteral("ReloadConfig"));
  return callAndWait(call, std::chrono::milliseconds(5000)).type() == QDBusMessage::ReplyMessage;
}

void requireName(const QString &busName) {
  if (!isWellKnownName(busName)) {
    throw Error(hresult::E_FAIL,
                ("registration: not a well-known bus name: " + busName).toStdString());
  }
}

} // namespace

QString activationFilePath(const QString &busName) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return dataHome + QStringLiteral("/dbus-1/services/") + busName + QStringLiteral(".service");
}

QString activationFileText(const QString &busName, const QString &execPath) {
  return QStringLiteral("[D-BUS Service]\nName=") + busName + QStringLiteral("\nExec=") +
         quotedForExec(execPath) + QLatin1Char('\n');
}

bool registerServer(const QString &busName, const QString &execPath) {
  requireName(busName);
  static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
  if (!QFileInfo(execPath).isAbsolute() || execPath.contains(control)) {
    throw Error(
        hresult::E_FAIL,
        ("registration: the program path must be absolute and plain: " + execPath).toStdString());
  }
  const QString path = activationFilePath(busName);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw Error(hresult::E_FAIL,
                ("registration: cannot create the directory of " + path).toStdString());
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(activationFileText(busName, execPath).toUtf8()) < 0 || !file.commit()) {
    throw Error(hresult::E_FAIL,
                ("registration: cannot write " + path + ": " + file.errorString()).toStdString());
  }
  return reloadBus();
}

bool unregisterServer(const QString &busName) {
  requireName(busName);
  const QString path = activationFilePath(busName);
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    throw Error(hresult::E_FAIL, ("registration: cannot remove " + path).toStdString());
  }
  return reloadBus();
}

QString runningExecutablePath() {
  return QCoreApplication::applicationFilePath();
}

} // namespace automation
