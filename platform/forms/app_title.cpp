// SPDX-License-Identifier: MIT
#include "platform/forms/app_title.h"

namespace forms {
namespace {
// Keeps the title in a function-local static, so it is constructed before its first use.
QString &Title() {
  static QString title;
  return title;
}
} // namespace

void SetAppTitle(const QString &title) {
  Title() = title;
}

QString AppTitle() {
  return Title();
}

} // namespace forms
