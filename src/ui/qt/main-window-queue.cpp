// The ordered queue: every change of the model reaches the widgets on the
// window's thread, in the order the model made it.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <mutex>

#include "ui/qt/editor-text.h"
#include "ui/qt/main-window.h"

namespace tessaly {

// Applies a change at once only when it arrives on the window's thread with nothing queued. A
// change from another thread, or one arriving while earlier ones still wait, goes to the back of
// the queue so that it cannot overtake them.
void MainWindow::Observe(const ControlChange& change) {
  {
    std::unique_lock lock(queueMutex_);
    if (std::this_thread::get_id() == windowThread_ && queue_.empty()) {
      // The lock is dropped before Apply, so a change that applying causes can come back into
      // Observe without the mutex still being held.
      lock.unlock();
      // writingFromWidget_ is raised by WriteFromWidget while a widget writes its own value into
      // the model, so the echo of that write is not applied back to the widget.
      if (!writingFromWidget_) Apply(change);  // else the widget shows it already
      return;
    }
  }
  Enqueue([this, change] { Apply(change); });
}

void MainWindow::Enqueue(std::function<void()> step) {
  // Deliveries never overlap, so the queue keeps the model's order.
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(step));
  // At most one drain is posted at a time. drainPosted_ stays true until DrainQueue finds the
  // queue empty, so later steps just join the queue.
  if (drainPosted_) return;
  drainPosted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { DrainQueue(); }, Qt::QueuedConnection);
}

// Runs queued steps in order on the window's thread for a slice of about 8 ms (8,000,000 ns). It
// then posts itself again and returns, so the event loop can paint and take input between slices.
// The time is checked before each step, so each call runs at least its first step.
void MainWindow::DrainQueue() {
  constexpr qint64 kSliceNs = 8'000'000;
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) {
        drainPosted_ = false;
        return;
      }
      if (slice.nsecsElapsed() > kSliceNs) {
        QMetaObject::invokeMethod(
            this, [this] { DrainQueue(); }, Qt::QueuedConnection);
        // drainPosted_ stays true, because the drain just posted is still pending.
        return;
      }
      step = std::move(queue_.front());
      queue_.pop_front();
    }
    // The step runs outside the lock, so it may enqueue further steps without deadlocking.
    step();
  }
}

// Writes are dropped while Apply is changing widgets, since the signals its setters raise would
// write the model's own value back into it. The flag is restored to its outer value afterwards, so
// nested writes keep the outer state.
void MainWindow::WriteFromWidget(const std::function<void()>& write) {
  if (applyingModel_) return;
  const bool outer = writingFromWidget_;
  writingFromWidget_ = true;
  write();
  writingFromWidget_ = outer;
}

// Sets one property on the control's widget; a control with no widget is skipped, and a property
// that the widget's kind does not take does nothing. applyingModel_ is raised meanwhile so
// WriteFromWidget ignores the resulting signals, then restored to its outer value.
void MainWindow::Apply(const ControlChange& change) {
  QWidget* widget = ControlWidget(change.control);
  if (!widget) return;
  const bool outer = applyingModel_;
  applyingModel_ = true;
  // Read once before the switch; Left, Top, Width and Height each change one side and keep the
  // rest, e.g. Width 200 on (10, 20, 150 x 30) gives (10, 20, 200 x 30).
  QRect geometry = widget->geometry();
  switch (change.property) {
    case Property::Text:
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(FromGbk(change.text));
      } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        const QString text = FromGbk(change.text);
        // An unchanged text is not set again, so the line edit's caret is left where it is.
        if (line->text() != text) line->setText(text);
      } else if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) {
        WithoutUndo(editor, [&] { editor->setPlainText(ToEditorText(change.text)); });
        // The caret goes where the model has it, not where setPlainText left it.
        PlaceResultCaret();
      } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(FromGbk(change.text));
      }
      break;
    case Property::AppendedText:
      if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) {
        WithoutUndo(editor, [&] {
          QTextCursor end(editor->document());
          end.movePosition(QTextCursor::End);
          end.insertText(ToEditorText(change.text));
        });
        PlaceResultCaret();
      } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // A line edit has no append of its own, so its text is set to the old text plus the new.
        line->setText(line->text() + FromGbk(change.text));
      }
      break;
    case Property::Visible:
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
        for (const ComboItem& item : change.items) combo->addItem(FromGbk(item.text), item.value);
      }
      break;
    case Property::SelectedIndex:
      // A change.number of -1 leaves the combo box with no current item.
      if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setCurrentIndex(change.number);
      break;
    case Property::SelectionStart:
      // The result box takes the model's own selection start through PlaceResultCaret, not
      // change.number; a line edit turns the GBK byte position into a character position.
      if (qobject_cast<QPlainTextEdit*>(widget)) {
        PlaceResultCaret();
      } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setCursorPosition(CharacterAtBytePosition(line->text(), change.number));
      }
      break;
  }
  applyingModel_ = outer;
}

}  // namespace tessaly
