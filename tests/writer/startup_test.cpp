// SPDX-License-Identifier: MIT
// The start-up routine as both programs use it: the title and the platform
// identifier are set before the main window loads, and the window is shown
// only once its load has run to its end.
#include "desktop/startup.h"
#include "engine/platform_id.h"
#include "platform/forms/app_title.h"

#include <gtest/gtest.h>

namespace {

struct SeenAtLoad {
  QString title;
  std::int32_t platformId = -1;
  bool windowVisible = true;
};

std::unique_ptr<QWidget> LoadRecording(SeenAtLoad &seen) {
  auto window = std::make_unique<QWidget>();
  seen.title = forms::AppTitle();
  seen.platformId = engine::PlatformId;
  seen.windowVisible = window->isVisible();
  return window;
}

TEST(StartUp, WriterSetsTitleAndPlatformIdBeforeLoadingAndShowsAfter) {
  engine::PlatformId = 0;
  SeenAtLoad seen;
  const auto window = desktop::StartUp(desktop::kWriterAppTitle, desktop::RecordPlatformId::Yes,
                                       [&] { return LoadRecording(seen); });
  EXPECT_EQ(seen.title, "Tessel -- Server");
  EXPECT_EQ(seen.platformId, 2);
  EXPECT_FALSE(seen.windowVisible);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(forms::AppTitle(), "Tessel -- Server");
}

TEST(StartUp, ReaderSetsItsTitleAndLeavesThePlatformIdAlone) {
  const std::int32_t before = engine::PlatformId;
  engine::PlatformId = 0;
  SeenAtLoad seen;
  const auto window = desktop::StartUp(desktop::kReaderAppTitle, desktop::RecordPlatformId::No,
                                       [&] { return LoadRecording(seen); });
  EXPECT_EQ(seen.title, "Tessel -- Client");
  EXPECT_EQ(seen.platformId, 0);
  EXPECT_EQ(engine::PlatformId, 0);
  EXPECT_TRUE(window->isVisible());
  engine::PlatformId = before;
}

} // namespace
