// SPDX-License-Identifier: MIT
#include "desktop/startup.h"

#include "engine/platform_id.h"
#include "platform/forms/app_title.h"

namespace desktop {

// Runs the start-up steps in order, with the title and any identifier set before loadMainWindow,
// whose code can then rely on them.
std::unique_ptr<QWidget> StartUp(const QString &appTitle, RecordPlatformId recordPlatformId,
                                 const std::function<std::unique_ptr<QWidget>()> &loadMainWindow) {
  forms::SetAppTitle(appTitle);
  if (recordPlatformId == RecordPlatformId::Yes) {
    engine::PlatformId = engine::SystemPlatformId();
  }
  std::unique_ptr<QWidget> window = loadMainWindow();
  // A null window is passed back to the caller unshown.
  if (window) {
    window->show();
  }
  return window;
}

} // namespace desktop
