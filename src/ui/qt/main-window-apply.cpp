// One change of the model, applied to its widget on the window's thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/qt/editor-text.h"
#include "ui/qt/main-window.h"

namespace tessaly {

void MainWindow::Apply(const ControlChange& change) {
  QWidget* widget = ControlWidget(change.control);
  if (!widget) return;
  // Each geometry case changes one side of this copy and sets it back, so the rest stays as it
  // was: moveLeft keeps the width, and setWidth keeps the left edge.
  QRect geometry = widget->geometry();
  switch (change.property) {
    case Property::Text:
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(FromGbk(change.text));
      } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        const QString text = FromGbk(change.text);
        // Setting equal text would still move the caret to the end. Skipping it keeps the user's
        // caret when the model echoes back what was typed.
        if (line->text() != text) line->setText(text);
      } else if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) {
        WithoutUndo(editor, [&] { editor->setPlainText(ToEditorText(change.text)); });
        PlaceResultCaret();
      } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(FromGbk(change.text));
      }
      break;
    case Property::AppendedText:
      if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) {
        WithoutUndo(editor, [&] {
          // A new cursor at the document's end appends there, whatever the user's caret or
          // selection.
          QTextCursor end(editor->document());
          end.movePosition(QTextCursor::End);
          end.insertText(ToEditorText(change.text));
        });
        PlaceResultCaret();
      } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(line->text() + FromGbk(change.text));
      }
      break;
    case Property::Visible:
      // Any nonzero number counts as true.
      widget->setVisible(change.number != 0);
      break;
    case Property::Enabled:
      widget->setEnabled(change.number != 0);
      break;
    case Property::Left:
      geometry.moveLeft(change.number);
      widget->setGeometry(geometry);
      break;
    case Property::Top:
      geometry.moveTop(change.number);
      widget->setGeometry(geometry);
      break;
    case Property::Width:
      geometry.setWidth(change.number);
      widget->setGeometry(geometry);
      break;
    case Property::Height:
      geometry.setHeight(change.number);
      widget->setGeometry(geometry);
      break;
    case Property::Checked:
      if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(change.number != 0);
      break;
    case Property::Items:
      if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->clear();
        // The old items are cleared first, so the list becomes exactly change.items, each item
        // keeping its value as item data.
        for (const ComboItem& item : change.items) combo->addItem(FromGbk(item.text), item.value);
      }
      break;
    case Property::SelectedIndex:
      // An index of -1 leaves the box with nothing selected.
      if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setCurrentIndex(change.number);
      break;
    case Property::SelectionStart:
      // For the result box, change.number is not used here; the caret goes wherever
      // PlaceResultCaret puts it.
      if (qobject_cast<QPlainTextEdit*>(widget)) {
        PlaceResultCaret();
      } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // The model's position counts GBK bytes, and CharacterAtBytePosition turns it into the
        // line edit's character index.
        line->setCursorPosition(CharacterAtBytePosition(line->text(), change.number));
      }
      break;
  }
}

}  // namespace tessaly
