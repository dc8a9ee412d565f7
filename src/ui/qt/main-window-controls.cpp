// The widget factory, one widget per control of the table in table order,
// and the widgets' signals bound to the model and the handlers.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>

#include "model/window-texts.h"
#include "platform/codepage.h"
#include "ui/qt/editor-text.h"
#include "ui/qt/main-window.h"
#include "ui/qt/picture-button.h"

namespace tessaly {

void MainWindow::BuildControls() {
  // Both images of the clear button are loaded from the Qt resources once, before the loop.
  const QPixmap rest(QStringLiteral(":/tessaly/clear-button.png"));
  const QPixmap hover(QStringLiteral(":/tessaly/clear-button-hover.png"));
  QFont overlayFont = font();
  overlayFont.setPixelSize(20);

  // Created in table order, so later controls lie above earlier ones: the
  // overlays above the result box.
  for (Control control : kAllControls) {
    QWidget* widget = nullptr;
    // Every control in kAllControls needs a case here, because the steps after the switch use
    // widget without checking it.
    switch (control) {
      case Control::标签1:
      case Control::标签5: {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widget = label;
        break;
      }
      case Control::外形框1:
      case Control::外形框2: {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, QColor(122, 138, 153));
        palette.setColor(QPalette::Window, palette.color(QPalette::Base));
        frame->setPalette(palette);
        // Only the first frame fills its background with the base colour. The second draws only
        // its border.
        frame->setAutoFillBackground(control == Control::外形框1);
        widget = frame;
        break;
      }
      case Control::编辑框2: {
        auto* edit = new QLineEdit(this);
        edit->setFrame(false);
        // Return in the address field presses the button only while it reads 提取, so it never stops
        // a running job.
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { PressButtonIfCaption(texts::kExtract); });
        widget = edit;
        break;
      }
      case Control::图形按钮1:
        widget = new PictureButton(rest, hover, this);
        break;
      case Control::按钮1:
        widget = new QPushButton(this);
        break;
      case Control::组合框1:
        widget = new QComboBox(this);
        break;
      case Control::选择框1:
      case Control::选择框2:
      case Control::选择框3:
        widget = new QCheckBox(this);
        break;
      case Control::编辑框1: {
        auto* edit = new QPlainTextEdit(this);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Read mostly: Tab moves on rather than typing a tab.
        edit->setTabChangesFocus(true);
        // The window's own event filter sees the result box's events before the box does.
        edit->installEventFilter(this);
        widget = edit;
        break;
      }
      case Control::标签2: {
        auto* label = new QLabel(this);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(0, 255, 0));
        label->setPalette(palette);
        label->setAutoFillBackground(true);
        widget = label;
        break;
      }
      case Control::标签4:
      case Control::标签3:
      case Control::标签6: {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(overlayFont);
        label->setAutoFillBackground(true);  // hides the result box beneath
        widget = label;
        break;
      }
    }
    // The object name is the control's name, read as UTF-8.
    widget->setObjectName(QString::fromUtf8(ControlName(control).data(),
                                            static_cast<qsizetype>(ControlName(control).size())));
    // Stored under the control's enum value as its index.
    widgets_[static_cast<std::size_t>(control)] = widget;

    const ControlProperties p = model_.Properties(control);
    widget->setGeometry(p.left, p.top, p.width, p.height);
    widget->setEnabled(p.enabled);
    widget->setVisible(p.visible);
    // The first text goes through Apply, so it gets the same conversion as later model changes,
    // such as CR LF becoming LF in the result box.
    ControlChange text{control, Property::Text, p.text, 0, {}};
    Apply(text);
    // Checked is set directly rather than through Apply, with the same effect on check boxes.
    if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(p.checked);
    // Items are applied before the selected index, so the index refers to the filled list.
    if (!p.items.empty()) Apply({control, Property::Items, {}, 0, p.items});
    if (p.selectedIndex >= 0) Apply({control, Property::SelectedIndex, {}, p.selectedIndex, {}});
  }
  // The status label reaches the row of the bar's frame; keep the bar whole
  // beneath it and only the stop overlay above everything.
  ControlWidget(Control::外形框2)->raise();
  ControlWidget(Control::标签2)->raise();
  ControlWidget(Control::标签6)->raise();
}

void MainWindow::BindWidgets() {
  auto* address = static_cast<QLineEdit*>(ControlWidget(Control::编辑框2));
  // Every change, whether typed or made by Apply, is converted and written back to the model
  // before OnAddressTextChanged runs.
  connect(address, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Typed text is always valid UTF-16, so the address always converts.
    Text address;
    Utf8AddressToGbk(text.toStdString(), address);
    queue_.WriteFromControl([&] { model_.SetText(Control::编辑框2, address); });
    OnAddressTextChanged();
  });

  auto* result = static_cast<QPlainTextEdit*>(ControlWidget(Control::编辑框1));
  // On each change, the whole editor text is converted back to GBK with CR LF.
  connect(result, &QPlainTextEdit::textChanged, this, [this, result] {
    queue_.WriteFromControl(
        [&] { model_.SetText(Control::编辑框1, FromEditorText(result->toPlainText())); });
  });

  connect(result, &QPlainTextEdit::cursorPositionChanged, this, [this, result] {
    // Caret moves caused by applying the model's own changes are not written back.
    if (queue_.Applying()) return;
    // A cursor from the start to the caret selects the text before it. selectedText marks line
    // breaks as U+2029, which are turned back into LF so that FromEditorText counts each as CR LF.
    // With "ab", a line break and 中 before the caret, that gives 2 + 2 + 2 = 6 bytes.
    QTextCursor before(result->document());
    before.setPosition(result->textCursor().position(), QTextCursor::KeepAnchor);
    const int bytes = static_cast<int>(
        FromEditorText(before.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')))
            .size());
    queue_.WriteFromControl([&] { model_.SetSelectionStart(Control::编辑框1, bytes); });
  });

  for (Control control : {Control::选择框1, Control::选择框2, Control::选择框3}) {
    auto* box = static_cast<QCheckBox*>(ControlWidget(control));
    // The control is captured by value, giving one handler per box.
    connect(box, &QCheckBox::toggled, this, [this, control](bool checked) {
      queue_.WriteFromControl([&] { model_.SetChecked(control, checked); });
    });
  }

  auto* threads = static_cast<QComboBox*>(ControlWidget(Control::组合框1));
  // Index changes made by Apply also reach this handler.
  connect(threads, &QComboBox::currentIndexChanged, this, [this](int index) {
    queue_.WriteFromControl([&] { model_.SetSelectedIndex(Control::组合框1, index); });
  });

  connect(static_cast<QAbstractButton*>(ControlWidget(Control::图形按钮1)),
          &QAbstractButton::clicked, this, [this] { OnClearClicked(); });
  connect(static_cast<QAbstractButton*>(ControlWidget(Control::按钮1)), &QAbstractButton::clicked,
          this, [this] { OnExtractStopClicked(); });

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // As a window shortcut, Escape works wherever the focus is in this window, and it presses the
  // button only while the button reads 停止.
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { PressButtonIfCaption(texts::kStop); });
}

}  // namespace tessaly
