// SPDX-License-Identifier: MIT
// A reader window registered with the real relay, and a writer in another
// process that drives the writer's real engine and sends through that relay.
#pragma once

#include "desktop/startup.h"
#include "messages/messages.h"
#include "peer_process.h"
#include "platform/forms/app_title.h"
#include "platform/forms/status_bar.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace reader_test {

/// Records each text that a label shows on screen, in order: what a person
/// watching the label would have seen, including texts that are replaced
/// before the event loop runs again (those must be painted at once). An empty
/// label is not recorded.
class PaintedTexts : public QObject {
public:
  explicit PaintedTexts(QLabel *label) : label_(label) { label_->installEventFilter(this); }
  ~PaintedTexts() override { label_->removeEventFilter(this); }
  QStringList texts;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == label_ && event->type() == QEvent::Paint && !label_->text().isEmpty() &&
        (texts.isEmpty() || texts.back() != label_->text())) {
      texts << label_->text();
    }
    return false;
  }

private:
  QLabel *label_;
};

inline QString Hex(const char16_t *text) {
  return ToHex(text);
}

class ReaderWindowTest : public testing::Test {
protected:
  static constexpr int kDeadlineMs = PeerProcess::kDeadlineMs;

  void SetUp() override {
    forms::SetAppTitle(desktop::kReaderAppTitle);
    ASSERT_TRUE(writer_.Started());
    ASSERT_EQ(writer_.Command("connect"), "ok");
    OpenWindow();
  }

  // Loads a window, and waits until the relay delivers to it: a message that
  // matches no verb is sent first, so whatever was pending before is replaced.
  void OpenWindow() {
    painted_.reset();
    window_.reset();
    ASSERT_EQ(writer_.Send(messages::ControlMessage(u"SYNC")), "ok");
    window_ = std::make_unique<reader::frmMemoryMappedFile>(link_);
    window_->Load();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    painted_ = std::make_unique<PaintedTexts>(window_->lblInfo());
    ASSERT_TRUE(WaitForStatus("Error, could not read: SYNC"));
  }

  // Sends a message that matches no verb and waits until it arrived: every
  // message before it has then been handled.
  void Sync(const char16_t *tag) {
    ASSERT_EQ(writer_.Send(messages::ControlMessage(tag)), "ok");
    ASSERT_TRUE(WaitForStatus("Error, could not read: " + QString::fromUtf16(tag)));
  }

  QString Status() const { return window_->stsbarReadTessel()->PanelByKey("Panel2")->text(); }
  bool WaitForStatus(const QString &tail) {
    return QTest::qWaitFor([&] { return Status() == "Message received: " + tail; }, kDeadlineMs);
  }
  bool WaitForInfo(const QString &text) {
    return QTest::qWaitFor([&] { return window_->lblInfo()->text() == text; }, kDeadlineMs);
  }
  bool WaitForPainted(int count) {
    return QTest::qWaitFor([&] { return painted_->texts.size() >= count; }, kDeadlineMs);
  }

  QStringList Values() const {
    return {window_->lblNameMMFile()->text(),  window_->lblFileSize()->text(),
            window_->lblStartRegion()->text(), window_->lblBytesToMap()->text(),
            window_->lblBytesToRead()->text(), window_->lblOffsetMappedBytes()->text()};
  }

  // The writer opens "Shared" (paging file, 128 K, region 1, 64 K) and says so.
  void WriterOpensShared() {
    ASSERT_EQ(writer_.Command("open 2 " + Hex(u"Shared") + " 128 1 64"), "ok");
    ASSERT_EQ(writer_.Send(messages::ControlMessage(messages::ControlVerb::Open)), "ok");
    ASSERT_TRUE(WaitForStatus("Memory Mapped file opened."));
  }

  // The writer writes text at offset 8, and the reader has read it.
  void WriterWrites(const std::u16string &text) {
    window_->lblInfo()->clear();
    painted_->texts.clear();
    ASSERT_EQ(writer_.Command("offset 8"), "ok");
    ASSERT_EQ(writer_.Command("write " + ToHex(text)), "ok");
    ASSERT_TRUE(WaitForInfo("Successfully read memory-mapped file"));
  }

  PeerProcess writer_{"writer"};
  reader::CallbackLink link_;
  std::unique_ptr<reader::frmMemoryMappedFile> window_;
  std::unique_ptr<PaintedTexts> painted_;
};

} // namespace reader_test
