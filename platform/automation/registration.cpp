// SPDX-License-Identifier: MIT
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
bool IsWellKnownName(const QString &name) {
  static const QRegularExpression kPattern(
      QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
  // D-Bus limits a name to 255 characters. "org.example.App" passes; "org" fails for want of a
  // second element.
  return name.size() <= 255 && kPattern.match(name).hasMatch();
}

// The bus splits Exec like a shell command line; quote the path so that no
// character in it can split it or change its meaning.
QString QuotedForExec(const QString &path) {
  static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
  if (kPlain.match(path).hasMatch()) {
    return path;
  }
  QString quoted = path;
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and reopens it: /opt/it's becomes '/opt/it'\''s'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// False means only that the bus did not confirm the reload: no connection, an error, or no reply
// in the five seconds given. The callers' file change stays in place either way.
bool ReloadBus() {
  if (!QDBusConnection::sessionBus().isConnected()) {
    return false;
  }
  const QDBusMessage call = BusDaemonCall(QStringLiteral("ReloadConfig"));
  return CallAndWait(call, std::chrono::milliseconds(5000)).type() == QDBusMessage::ReplyMessage;
}

// Runs before a file is written or removed, because the name becomes part of that file's path.
void RequireName(const QString &busName) {
  if (!IsWellKnownName(busName)) {
    throw Error(hresult::E_FAIL,
                ("registration: not a well-known bus name: " + busName).toStdString());
  }
}

} // namespace

// Builds the path only; it neither checks the name nor creates the directory. GenericDataLocation
// is the user's data directory, typically ~/.local/share.
QString ActivationFilePath(const QString &busName) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return dataHome + QStringLiteral("/dbus-1/services/") + busName + QStringLiteral(".service");
}

namespace {

// The program of an Exec line: its first word, which may be double-quoted.
QString ExecProgram(const QString &exec) {
  const QString line = exec.trimmed();
  if (line.startsWith(QLatin1Char('"'))) {
    QString program;
    for (qsizetype i = 1; i < line.size(); ++i) {
      // A backslash makes the next character literal, so an escaped quote does not end the
      // program. "/opt/my app/run" --x gives /opt/my app/run.
      if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size()) {
        program += line.at(++i);
      } else if (line.at(i) == QLatin1Char('"')) {
        break;
      } else {
        program += line.at(i);
      }
    }
    return program;
  }
  return line.section(QLatin1Char(' '), 0, 0);
}

// The order is the precedence: the user's directory comes first, and FindActivation relies on that
// by taking the first hit.
QStringList SessionServiceDirs() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) {
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  }
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) {
    dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  }
  QStringList dirs{dataHome + QStringLiteral("/dbus-1/services")};
  for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    dirs << dir + QStringLiteral("/dbus-1/services");
  }
  // The bus always reads its own data directory too.
  dirs << QStringLiteral("/usr/share/dbus-1/services");
  // Keeps the first occurrence, so precedence survives. With the default data directories
  // /usr/share would otherwise be searched twice.
  dirs.removeDuplicates();
  return dirs;
}

} // namespace

// Returns one entry per directory that has a readable file for the name, in search order. An
// entry's program stays empty when its file has no Exec line.
std::vector<Activation> FindActivations(const QString &busName) {
  std::vector<Activation> found;
  for (const QString &dir : SessionServiceDirs()) {
    QFile file(dir + QLatin1Char('/') + busName + QStringLiteral(".service"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      continue;
    }
    Activation activation{file.fileName(), QString()};
    while (!file.atEnd()) {
      const QString line = QString::fromUtf8(file.readLine()).trimmed();
      // The loop reads on after a match, so the last Exec line wins.
      if (line.startsWith(QStringLiteral("Exec="))) {
        activation.program = ExecProgram(line.mid(5));
      }
    }
    found.push_back(activation);
  }
  return found;
}

std::optional<Activation> FindActivation(const QString &busName) {
  std::vector<Activation> found = FindActivations(busName);
  if (found.empty()) {
    return std::nullopt;
  }
  return found.front();
}

QString ActivationFileText(const QString &busName, const QString &execPath) {
  return QStringLiteral("[D-BUS Service]\nName=") + busName + QStringLiteral("\nExec=") +
         QuotedForExec(execPath) + QLatin1Char('\n');
}

// Checks both arguments before touching the disk. File failures throw, while false means the file
// is written but the bus did not confirm rereading it.
bool RegisterServer(const QString &busName, const QString &execPath) {
  RequireName(busName);
  // A line break in the path would end the Exec line and let the rest be read as further entries.
  static const QRegularExpression kControl(QStringLiteral("[\\x00-\\x1f\\x7f]"));
  if (!QFileInfo(execPath).isAbsolute() || execPath.contains(kControl)) {
    throw Error(
        hresult::E_FAIL,
        ("registration: the program path must be absolute and plain: " + execPath).toStdString());
  }
  const QString path = ActivationFilePath(busName);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw Error(hresult::E_FAIL,
                ("registration: cannot create the directory of " + path).toStdString());
  }
  // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
  // leaves an earlier registration intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(ActivationFileText(busName, execPath).toUtf8()) < 0 || !file.commit()) {
    throw Error(hresult::E_FAIL,
                ("registration: cannot write " + path + ": " + file.errorString()).toStdString());
  }
  return ReloadBus();
}

// Removes only the user's own file; one for the same name in another directory remains. A file
// already absent is no error, and the bus is still asked to reload.
bool UnregisterServer(const QString &busName) {
  RequireName(busName);
  const QString path = ActivationFilePath(busName);
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    throw Error(hresult::E_FAIL, ("registration: cannot remove " + path).toStdString());
  }
  return ReloadBus();
}

// Needs a living QCoreApplication.
QString RunningExecutablePath() {
  return QCoreApplication::applicationFilePath();
}

} // namespace automation
