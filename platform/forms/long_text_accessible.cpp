// SPDX-License-Identifier: MIT
#include "platform/forms/long_text_accessible.h"

#include "platform/forms/long_text_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace forms {
namespace {

// Presents a LongTextBox to assistive technology in offsets of its text, where Qt's cursors count
// document positions. Queries and edits come in through LongTextAccessible: Selecting converts
// offsets on the way in, and Offset converts positions on the way out. Events travel the other
// way: TranslateUpdate restates the box's text events in the same offsets, and Forward passes them
// on. ExposeLongTextBoxes installs the factory and the handler, and keeps the handler it displaced
// for Forward to call.
class LongTextAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
  explicit LongTextAccessible(LongTextBox *box)
      : QAccessibleWidget(box, QAccessible::EditableText) {}

  void *interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) {
      return static_cast<QAccessibleTextInterface *>(this);
    }
    // The mode is read at each query, so a box that turns read-only stops offering the editing
    // methods from the next query on.
    if (type == QAccessible::EditableTextInterface && !Box()->isReadOnly()) {
      return static_cast<QAccessibleEditableTextInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = Box()->isReadOnly();
    state.editable = !Box()->isReadOnly();
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      return Box()->toPlainText();
    }
    return QAccessibleWidget::text(kind);
  }

  // Both ends are zeroed first, so an index other than 0, or a caret without a selection, yields
  // the empty range 0 to 0.
  void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
    *startOffset = 0;
    *endOffset = 0;
    const QTextCursor cursor = Box()->textCursor();
    if (selectionIndex == 0 && cursor.hasSelection()) {
      *startOffset = Offset(cursor.selectionStart());
      *endOffset = Offset(cursor.selectionEnd());
    }
  }
  int selectionCount() const override { return Box()->textCursor().hasSelection() ? 1 : 0; }
  // A text cursor holds a single selection, so adding one replaces the selection there is.
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex != 0) {
      return;
    }
    // textCursor() returns a copy; the box changes only when the copy is set back.
    QTextCursor cursor = Box()->textCursor();
    cursor.clearSelection();
    Box()->setTextCursor(cursor);
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) {
      return;
    }
    Box()->setTextCursor(Selecting(startOffset, endOffset));
  }
  int cursorPosition() const override { return Offset(Box()->textCursor().position()); }
  void setCursorPosition(int position) override {
    Box()->setTextCursor(Selecting(position, position));
  }
  QString text(int startOffset, int endOffset) const override {
    return Box()->TextBetweenOffsets(startOffset, endOffset);
  }
  // QTextDocument counts the closing paragraph separator too, so an empty document has a count of
  // 1. One less is the last cursor position, whose offset is the length of the text.
  int characterCount() const override { return Offset(Box()->document()->characterCount() - 1); }
  QRect characterRect(int offset) const override {
    const QTextCursor cursor = Selecting(offset, offset);
    // cursorRect gives the caret's thin rectangle in viewport coordinates, so it is widened to an
    // average character, whatever character stands there, and its corner is mapped to the screen.
    QRect rect = Box()->cursorRect(cursor);
    rect.setWidth(Box()->fontMetrics().averageCharWidth());
    return {Box()->viewport()->mapToGlobal(rect.topLeft()), rect.size()};
  }
  int offsetAtPoint(const QPoint &point) const override {
    const QPoint local = Box()->viewport()->mapFromGlobal(point);
    // cursorForPosition answers with the nearest position even for a point outside, so such points
    // must be turned away first.
    if (!Box()->viewport()->rect().contains(local)) {
      return -1;
    }
    return Offset(Box()->cursorForPosition(local).position());
  }
  void scrollToSubstring(int startIndex, int endIndex) override {
    // The box shows what its caret is on; the caret goes to the start.
    (void)endIndex;
    // Equal ends make a bare caret, so scrolling also ends a selection the box had.
    Box()->setTextCursor(Selecting(startIndex, startIndex));
    Box()->ensureCursorVisible();
  }
  QString attributes(int offset, int *startOffset, int *endOffset) const override {
    // One font and colour for the whole plain text.
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

  void deleteText(int startOffset, int endOffset) override {
    // A QTextCursor edits the document whether or not the box is read-only; interface_cast is what
    // withholds these methods from a read-only box.
    QTextCursor cursor = Selecting(startOffset, endOffset);
    cursor.removeSelectedText();
  }
  void insertText(int offset, const QString &text) override {
    QTextCursor cursor = Selecting(offset, offset);
    Box()->InsertText(cursor, text);
  }
  void replaceText(int startOffset, int endOffset, const QString &text) override {
    QTextCursor cursor = Selecting(startOffset, endOffset);
    // The edit block makes the removal and the insertion one undo step. After the removal the
    // cursor stands where the old text began, which is where the new text goes.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    Box()->InsertText(cursor, text);
    cursor.endEditBlock();
  }

private:
  LongTextBox *Box() const { return static_cast<LongTextBox *>(widget()); }
  int Offset(int position) const { return static_cast<int>(Box()->TextOffset(position)); }
  // The anchor goes to startOffset and the caret to endOffset, so 3, 7 leaves the caret after the
  // selection and 7, 3 before it. The cursor is a new one; the box's own moves only if the caller
  // sets it.
  QTextCursor Selecting(int startOffset, int endOffset) const {
    QTextCursor cursor(Box()->document());
    cursor.setPosition(Box()->DocumentPosition(startOffset));
    cursor.setPosition(Box()->DocumentPosition(endOffset), QTextCursor::KeepAnchor);
    return cursor;
  }
};

QAccessibleInterface *LongTextFactory(const QString &className, QObject *object) {
  auto *box = qobject_cast<LongTextBox *>(object);
  // Qt asks with the object's own class name first and then with those of its base classes. A
  // subclass of LongTextBox is therefore refused under its own name and accepted when the base's
  // turn comes.
  if (!box || className != QLatin1String(LongTextBox::staticMetaObject.className())) {
    return nullptr;
  }
  return new LongTextAccessible(box);
}

QAccessible::UpdateHandler previousHandler = nullptr;
void TranslateUpdate(QAccessibleEvent *event);

void Forward(QAccessibleEvent *event) {
  if (previousHandler) {
    previousHandler(event);
    return;
  }
  // Qt's own delivery to the desktop's bridge runs when no handler is set;
  // whatever handler is set (this one, or one set on top of it) comes back.
  const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
  // With a handler still set, this call would lead straight back to TranslateUpdate and never end.
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(current);
}

// Qt's text control counts in document positions, and reports the text of
// a change as the document has it; a screen reader asks the interface above
// in offsets of the text, so the events say the same.
void TranslateUpdate(QAccessibleEvent *event) {
  auto *box = qobject_cast<LongTextBox *>(event->object());
  // Other objects' events pass through unchanged, and nothing is converted while no assistive
  // technology is active.
  if (!box || !QAccessible::isActive()) {
    Forward(event);
    return;
  }
  const auto offset = [box](int position) { return static_cast<int>(box->TextOffset(position)); };
  // Converts both ends instead of adding length to the converted start, since length counts
  // document positions and the text may count differently. It reads the document as it stands now,
  // so it serves inserted text only.
  const auto textOf = [box, &offset](int position, qsizetype length) {
    return box->TextBetweenOffsets(offset(position), offset(position + static_cast<int>(length)));
  };
  switch (event->type()) {
  case QAccessible::TextCaretMoved: {
    const auto *caret = static_cast<QAccessibleTextCursorEvent *>(event);
    QAccessibleTextCursorEvent translated(box, offset(caret->cursorPosition()));
    Forward(&translated);
    return;
  }
  case QAccessible::TextSelectionChanged: {
    const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
    QAccessibleTextSelectionEvent translated(box, offset(selection->selectionStart()),
                                             offset(selection->selectionEnd()));
    // The event's constructor puts the cursor at the selection's end. A selection from 3 to 7 made
    // backwards has its caret at 3, which would be lost without this.
    translated.setCursorPosition(offset(selection->cursorPosition()));
    Forward(&translated);
    return;
  }
  case QAccessible::TextInserted: {
    const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
    const int at = insert->changePosition();
    // The insertion is already in the document, so its text is read back from the box instead of
    // taken from Qt's event.
    QAccessibleTextInsertEvent translated(box, offset(at),
                                          textOf(at, insert->textInserted().size()));
    Forward(&translated);
    return;
  }
  case QAccessible::TextRemoved: {
    // What was removed is gone from the document; Qt reports only how much.
    const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
    QAccessibleTextRemoveEvent translated(box, offset(remove->changePosition()),
                                          remove->textRemoved());
    Forward(&translated);
    return;
  }
  case QAccessible::TextUpdated: {
    const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
    const int at = update->changePosition();
    // The two halves differ: the removed text is passed on as Qt reports it, and the inserted text
    // is read back from the box.
    QAccessibleTextUpdateEvent translated(box, offset(at), update->textRemoved(),
                                          textOf(at, update->textInserted().size()));
    Forward(&translated);
    return;
  }
  default:
    Forward(event);
    return;
  }
}

} // namespace

void ExposeLongTextBoxes() {
  // The static initialiser runs once, however often the function is called. A second installation
  // would store TranslateUpdate as its own previousHandler, and Forward would then call it without
  // end.
  static const bool kInstalled = [] {
    QAccessible::installFactory(LongTextFactory);
    previousHandler = QAccessible::installUpdateHandler(TranslateUpdate);
    return true;
  }();
  (void)kInstalled;
}

} // namespace forms
