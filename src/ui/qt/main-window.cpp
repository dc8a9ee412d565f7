/*
 * Builds the Qt window over the window model and joins the two. The constructor sets fonts, flags
 * and a fixed size, builds and binds the widgets, then adds an observer whose changes pass through
 * the change queue into Apply. Message boxes the job asks for go through the message gate, which
 * hands its steps to the same queue and shows each box with open() so the window's thread keeps
 * running. The handlers write into the model or the presenter, and the destructor removes the
 * observer and clears the model's hooks before closing the gate.
 */
#include "ui/qt/main-window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpacerItem>
#include <QTextBlock>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "model/window-texts.h"
#include "platform/codepage.h"
#include "ui/qt/editor-text.h"
#include "ui/qt/message-box-width.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitWindowResources() { Q_INIT_RESOURCE(window); }

namespace tessaly {

namespace {

constexpr const char* kFontFamily = "\u5FAE\u8F6F\u96C5\u9ED1";  // 微软雅黑

}  // namespace

// call_once makes the substitution happen only once, however many windows are built or threads
// call this; Qt tries the substitutes in the order listed.
void InstallWindowFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitutions(
        QString::fromUtf8(kFontFamily),
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
         QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei")});
  });
}

// Members are initialised in declaration order, and windowThread_ is declared before queue_ and
// messageGate_, so the gate receives a thread id already set.
MainWindow::MainWindow(JobPresenter& presenter, QWidget* parent)
    : QWidget(parent),
      presenter_(presenter),
      model_(presenter.Window()),
      windowThread_(std::this_thread::get_id()),
      queue_([this](const ControlChange& change) { Apply(change); },
             [this] {
               // The queue's wake-up may come from any thread; a queued invokeMethod runs the
               // drain later on the window's thread.
               QMetaObject::invokeMethod(
                   this, [this] { queue_.Drain(); }, Qt::QueuedConnection);
             }),
      messageGate_(
          windowThread_, [this](std::function<void()> step) { queue_.Enqueue(std::move(step)); },
          [this](const Text& text, const Text& title, MessageBoxGate::Answer answer) {
            ShowMessageBox(text, title, std::move(answer));
          }) {
  // Resources are registered before the window icon below is loaded from them.
  InitWindowResources();
  InstallWindowFonts();
  setObjectName(QStringLiteral("窗口"));
  setWindowTitle(QStringLiteral("Tessaly  " TESSALY_VERSION));
  setWindowIcon(QIcon(QStringLiteral(":/tessaly/tessaly.png")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  move(50, 50);

  QFont font(QString::fromUtf8(kFontFamily));
  font.setPixelSize(15);
  font.setWeight(QFont::Normal);
  setFont(font);

  // The widgets exist before the observer is added, since Apply looks up each change's widget. The
  // observer exists before FillThreadCountBox, so the items it fills reach the combo box.
  BuildControls();
  BindWidgets();
  observerId_ = model_.AddObserver([this](const ControlChange& change) { queue_.Observe(change); });
  InstallModelHooks();

  // The created-handler.
  model_.FillThreadCountBox();
  ControlWidget(Control::编辑框2)->setFocus(Qt::OtherFocusReason);
}

// The observer and the model's hooks go first, so no change or box request reaches a window being
// destroyed; the gate is closed last.
MainWindow::~MainWindow() {
  model_.RemoveObserver(observerId_);
  model_.SetMessageBoxHandler({});
  model_.SetOpenHook({});
  model_.SetPendingEventsHook({});
  messageGate_.Close();
}

// Shows the box without a nested event loop. It deletes itself on close, which empties openBox_,
// and the gate's answer runs when finished is emitted, whichever way the box was closed.
void MainWindow::ShowMessageBox(const Text& text, const Text& title,
                                MessageBoxGate::Answer answer) {
  auto* box = new QMessageBox(QMessageBox::Information, FromGbk(title), FromGbk(text),
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Widened before it is shown, so the title bar has room for the whole title.
  WidenForTitle(box);
  openBox_ = box;
  QObject::connect(box, &QDialog::finished, this, [answer = std::move(answer)] { answer(); });
  box->open();  // modal for the window; the window's thread goes on
}

void MainWindow::InstallModelHooks() {
  model_.SetMessageBoxHandler(messageGate_.Handler());

  // Runs pending events only on the window's thread; a call from the job thread does nothing,
  // since widgets may be touched only on the window's thread.
  model_.SetPendingEventsHook([thread = windowThread_] {
    if (std::this_thread::get_id() == thread)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
  });

  // Folders and files open through the model's own opener (platform/desktop.h).
}

QMessageBox* MainWindow::OpenMessageBox() const { return openBox_.data(); }

// The model moves the caret only when told to; text set or appended leaves it
// where the model has it, so the box keeps showing what the caret shows.
void MainWindow::PlaceResultCaret() {
  auto* editor = static_cast<QPlainTextEdit*>(ControlWidget(Control::编辑框1));
  const int bytes = model_.SelectionStart(Control::编辑框1);
  // A byte position of 0 or less goes straight to the start without converting the text.
  const int position = bytes <= 0 ? 0 : CharacterAtBytePosition(editor->toPlainText(), bytes);
  QTextCursor cursor(editor->document());
  // characterCount includes the document's closing paragraph separator, so the last valid position
  // is one less: for "ab" it is 3, and the caret may go at most to 2.
  cursor.setPosition(std::min(position, editor->document()->characterCount() - 1));
  editor->setTextCursor(cursor);
  editor->ensureCursorVisible();
}

void MainWindow::OnAddressTextChanged() {
  // The clear button shows exactly when the model's address text is non-empty.
  model_.SetVisible(Control::图形按钮1, !model_.GetText(Control::编辑框2).empty());
}

void MainWindow::OnClearClicked() {
  model_.SetVisible(Control::图形按钮1, false);
  model_.SetText(Control::编辑框2, "");
  ControlWidget(Control::编辑框2)->setFocus(Qt::OtherFocusReason);
}

void MainWindow::OnExtractStopClicked() { presenter_.ClickExtractButton(); }

// Clicks only an enabled button whose model caption matches, so Enter and Esc each act only in the
// state where their caption shows.
void MainWindow::PressButtonIfCaption(std::string_view caption) {
  auto* button = static_cast<QAbstractButton*>(ControlWidget(Control::按钮1));
  if (button->isEnabled() && model_.GetText(Control::按钮1) == caption) button->click();
}

void MainWindow::SetAddress(const QString& address) {
  static_cast<QLineEdit*>(ControlWidget(Control::编辑框2))->setText(address);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ControlWidget(Control::编辑框1) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only these four modifiers count, so a keypad or other flag does not keep Ctrl+A from
    // matching.
    const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_A && held == Qt::ControlModifier) {
      static_cast<QPlainTextEdit*>(watched)->selectAll();
      return true;
    }
    // Qt would type the letter for Ctrl+Alt (taking it for AltGr); the
    // system's edit box does nothing with a Ctrl combination.
    if (key->key() == Qt::Key_A && (held & Qt::ControlModifier)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The job's threads are told to end before the close action, which may end the process at once.
  presenter_.EndForExit();
  if (closeAction_) closeAction_();
}

}  // namespace tessaly
