// SPDX-License-Identifier: MIT
#include "tests/support/proc_probes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace test_support {

long ResidentKilobytes(pid_t pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) {
      return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
  }
  return -1;
}

long OpenDescriptors(pid_t pid) {
  return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
      .size();
}

bool ProcessEnded(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return true;
  }
  // The state follows the command name, which may itself hold parentheses.
  const QByteArray line = stat.readAll();
  const qsizetype afterName = line.lastIndexOf(')');
  if (afterName < 0) {
    return false;
  }
  const QByteArray state = line.mid(afterName + 2, 1);
  return state == "Z" || state == "X";
}

} // namespace test_support
