// SPDX-License-Identifier: MIT
#include "tests/support/started_writer.h"

#include "engine/create_memory_mapped_file.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/text.h"
#include "writer/main_window.h"
#include "writer/start_writer.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QTest>

namespace writer_test {

StartedWriter::StartedWriter() : window_(writer::StartWriter()) {
  if (!QTest::qWaitForWindowExposed(window_.get())) {
    throw std::runtime_error("the writer's window never appeared");
  }
}

StartedWriter::~StartedWriter() {
  if (window_ && window_->isVisible()) {
    CloseMappingBehindTheWindow();
  }
}

QRadioButton *StartedWriter::Option(int index) const {
  const QString name = QStringLiteral("optFileAttr(%1)").arg(index);
  return Find<QRadioButton>(name.toLatin1().constData());
}

bool StartedWriter::Mapped() const {
  return !Button("cmdOpenMMFile")->isEnabled() && Button("cmdWriteMMFile")->isEnabled() &&
         Button("cmdReadMMFile")->isEnabled() && Button("cmdCloseMMFile")->isEnabled();
}

void StartedWriter::Close() {
  window_->close();
}

void StartedWriter::CloseMappingBehindTheWindow() {
  auto *form = static_cast<writer::frmMemoryMappedFile *>(window_.get());
  if (form->Engine()) {
    form->Engine()->CloseMMFile();
  }
}

RelayWatcher::RelayWatcher() : relay_(automation::Object::Create(messages::kTesselMessagesClass)) {}

std::u16string RelayWatcher::Message() {
  QVariant value = relay_.GetProperty(QStringLiteral("MMFileInfo"));
  if (value.canConvert<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  if (value.metaType() == QMetaType::fromType<std::u16string>()) {
    return value.value<std::u16string>();
  }
  if (value.canConvert<QDBusArgument>()) {
    automation::WireText units;
    value.value<QDBusArgument>() >> units;
    return automation::FromWire(units);
  }
  return automation::FromWire(value.value<automation::WireText>());
}

std::string Readable(const std::u16string &message) {
  std::string text;
  for (char16_t c : message) {
    if (c == u'\0') {
      text += "\\0";
    } else if (c == u'\x7F') {
      text += "\\x7F";
    } else {
      text += static_cast<char>(c < 128 ? c : '?');
    }
  }
  return text;
}

} // namespace writer_test
