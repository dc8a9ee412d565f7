/*
 * Runs the window on plain Win32. The constructor registers a window class, picks a drawing scale
 * from the screen's dpi and work area, creates one child control per entry of the control table,
 * and replays the model's properties into them. Model changes reach Apply through the change
 * queue, whose wake-up posts kDrainMessage to the window, so they are applied on the window's
 * thread and in order. Control notifications go back into the model through WriteFromControl, and
 * PreTranslate takes Enter, Esc, Ctrl+A and Tab from keyboard messages. Model positions and sizes
 * are at 96 dpi and all pass through Scaled.
 */
#include "ui/win32/main-window.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "model/window-texts.h"
#include "platform/codepage.h"
#include "support/text.h"

namespace tessaly {

namespace {

constexpr wchar_t kWindowClass[] = L"TessalyWindow";
// No thick frame and no maximize box, so the user cannot resize the window; WS_CLIPCHILDREN keeps
// the parent from painting over its controls.
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// The lowest scale FittingScale goes down to, half of 96.
constexpr int kSmallestScale = 48;

// The system's message box writes in the system's font, smaller than the
// window's: its text and button are given the window's font as it comes up,
// and the box grows by what the text needs more.
thread_local HFONT boxFont = nullptr;
// Thread-local because a CBT hook calls back on the thread that set it, and each thread keeps its
// own box font and hook.
thread_local HHOOK boxHook = nullptr;
// The child id looked up as the box's text; a box without a child of that id is left as it is.
constexpr int kMessageBoxTextId = 0xFFFF;

// The child's screen rectangle in the parent's client coordinates; both corners are mapped because
// two points are passed.
RECT PlacementIn(HWND parent, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Measures the box's text in the new font and grows the text, the buttons' placement and the box
// by what the text needs beyond its old rectangle, never shrinking any of them. E.g. old text 200
// x 40 and need 230 x 50 grow by 30 and 10: each button moves 15 right and 10 down, and the box
// becomes 30 wider and 10 taller.
void GiveMessageBoxTheFont(HWND box, HFONT font) {
  HWND text = GetDlgItem(box, kMessageBoxTextId);
  if (!text) return;
  const RECT before = PlacementIn(box, text);
  const int length = GetWindowTextLengthW(text);
  // Room for the terminator; the string is then cut to the count actually copied.
  std::wstring said(static_cast<std::size_t>(length) + 1, L'\0');
  said.resize(static_cast<std::size_t>(GetWindowTextW(text, said.data(), length + 1)));
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, font);
  RECT need{0, 0, 0, 0};
  // DT_CALCRECT only measures into need and draws nothing.
  DrawTextW(dc, said.c_str(), -1, &need, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  const int growWidth =
      std::max(0, static_cast<int>((need.right - need.left) - (before.right - before.left)));
  const int growHeight =
      std::max(0, static_cast<int>((need.bottom - need.top) - (before.bottom - before.top)));
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SetWindowPos(text, nullptr, 0, 0, static_cast<int>(before.right - before.left) + growWidth,
               static_cast<int>(before.bottom - before.top) + growHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t kind[16] = {};
    GetClassNameW(child, kind, 16);
    // Only buttons are moved and given the font; the text child was handled above.
    if (child == text || lstrcmpiW(kind, L"Button") != 0) continue;
    const RECT at = PlacementIn(box, child);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Half the extra width keeps a button centred in the wider box, and the whole extra height
    // keeps it below the taller text.
    SetWindowPos(child, nullptr, static_cast<int>(at.left) + growWidth / 2,
                 static_cast<int>(at.top) + growHeight, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT outer{};
  GetWindowRect(box, &outer);
  SetWindowPos(box, nullptr, 0, 0, static_cast<int>(outer.right - outer.left) + growWidth,
               static_cast<int>(outer.bottom - outer.top) + growHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Passes every event on first and returns the next hook's result, so activation is never blocked
// here. On the first activation of a window that has the message-box text child, the box gets the
// font and the hook removes itself.
LRESULT CALLBACK MessageBoxFontHook(int code, WPARAM wParam, LPARAM lParam) {
  const LRESULT next = CallNextHookEx(boxHook, code, wParam, lParam);
  if (code == HCBT_ACTIVATE && boxFont) {
    HWND box = reinterpret_cast<HWND>(wParam);
    if (GetDlgItem(box, kMessageBoxTextId)) {
      GiveMessageBoxTheFont(box, boxFont);
      // Once is enough: later activations are of other windows.
      UnhookWindowsHookEx(boxHook);
      boxHook = nullptr;
    }
  }
  return next;
}
// A private message, in the WM_APP range, that asks the window to drain the change queue.
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr wchar_t kFontFamily[] = L"\u5FAE\u8F6F\u96C5\u9ED1";  // 微软雅黑
constexpr COLORREF kFrameColor = RGB(122, 138, 153);
constexpr int kComboListHeight = 320;

// On Windows wchar_t is 16 bits, so each UTF-16 unit is copied over unchanged.
std::wstring Wide(const Text& gbk) {
  const std::u16string utf16 = GbkToUtf16(gbk);
  return std::wstring(utf16.begin(), utf16.end());
}

Text FromWide(const std::wstring& wide) {
  return Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
}

std::wstring WindowText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  // got is the count actually copied; the resize below drops the rest and turns a negative count
  // into an empty string.
  const int got = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// UTF-16 text as UTF-8, for the address rule shared with the other front ends.
std::string Utf8Of(const std::wstring& wide) {
  // Empty input returns at once; the sizing call below needs at least one unit.
  if (wide.empty()) return {};
  // The first call only sizes the result and the second fills it.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

// A GBK byte position as a position in the control's UTF-16 text: each GBK
// character is one code unit there (GBK lies within the BMP).
int UnitAtBytePosition(const Text& gbk, int bytePosition) {
  // Counts characters until the byte position is reached; a position inside a two-byte character
  // counts the whole character. E.g. for a, a two-byte character, then b: position 3 gives 2, and
  // so does 2. A width of 0 is taken as 1, so the walk always ends.
  int units = 0;
  std::size_t i = 0;
  while (i < gbk.size() && static_cast<int>(i) < bytePosition) {
    i += std::max<std::size_t>(CharWidthAt(gbk, i), 1);
    ++units;
  }
  return units;
}

// The overlay labels get the larger font and an opaque white background.
bool IsOverlay(Control control) {
  return control == Control::标签4 || control == Control::标签3 || control == Control::标签6;
}

bool IsCheckBox(Control control) {
  return control == Control::选择框1 || control == Control::选择框2 || control == Control::选择框3;
}

}  // namespace

// The wake-up posts kDrainMessage to window_. The message-box callback sets the font hook on this
// thread and shows a modal box. It then removes the hook if the hook did not already remove
// itself, and calls answer.
Win32MainWindow::Win32MainWindow(JobPresenter& presenter, HINSTANCE instance)
    : presenter_(presenter),
      model_(presenter.Window()),
      windowThread_(std::this_thread::get_id()),
      queue_([this](const ControlChange& change) { Apply(change); },
             [this] { PostMessageW(window_, kDrainMessage, 0, 0); }),
      messageGate_(
          windowThread_, [this](std::function<void()> step) { queue_.Enqueue(std::move(step)); },
          [this](const Text& text, const Text& title, MessageBoxGate::Answer answer) {
            boxFont = font_;
            // The hook runs on this thread only and is taken down by MessageBoxFontHook once the
            // box has its font.
            boxHook = SetWindowsHookExW(WH_CBT, MessageBoxFontHook, nullptr, GetCurrentThreadId());
            // The box's own loop keeps the window and the queue going.
            MessageBoxW(window_, Wide(text).c_str(), Wide(title).c_str(),
                        MB_OK | MB_ICONINFORMATION);
            if (boxHook) UnhookWindowsHookEx(boxHook);
            boxHook = nullptr;
            answer();
          }) {
  // Registers the standard control classes before any child control is created.
  INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32MainWindow::WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  // The system's arrow cursor; a null instance selects the system's own cursors.
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The usual way to name a system colour as a class background brush: its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);

  HDC screen = GetDC(nullptr);
  // A screen with no device context, or no positive dpi, is treated as 96 dpi.
  dpi_ = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  if (dpi_ <= 0) dpi_ = 96;

  // A fixed window taller than a small screen at a high dpi could never be
  // seen whole: it is drawn smaller instead, and placed inside the work area.
  RECT work{0, 0, 0, 0};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || work.right <= work.left)
    work = RECT{0, 0, 1 << 15, 1 << 15};
  scale_ = ScaleForWorkArea(work);
  RECT frame{0, 0, Scaled(kWin32ClientWidth), Scaled(kWin32ClientHeight)};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const int outerWidth = static_cast<int>(frame.right - frame.left);
  const int outerHeight = static_cast<int>(frame.bottom - frame.top);
  const int workWidth = static_cast<int>(work.right - work.left);
  const int workHeight = static_cast<int>(work.bottom - work.top);
  // Normally 50 scaled pixels from the work area's corner, pulled back so the window fits but
  // never before the corner itself. E.g. work width 1366, outer 800, Scaled(50) 75: min(75, 566)
  // gives 75; with outer 1400, min(75, -34) is -34 and max gives 0.
  const int left =
      static_cast<int>(work.left) + std::max(0, std::min(Scaled(50), workWidth - outerWidth));
  const int top =
      static_cast<int>(work.top) + std::max(0, std::min(Scaled(50), workHeight - outerHeight));
  // this goes in as the creation parameter, and WindowProcedure stores it when WM_NCCREATE
  // arrives.
  window_ = CreateWindowExW(0, kWindowClass, L"Tessaly  " TESSALY_VERSION, kWindowStyle, left, top,
                            outerWidth, outerHeight, nullptr, nullptr, instance, this);

  // A negative height asks for a character height in pixels, scaled like everything else.
  font_ = CreateFontW(-Scaled(15), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                      DEFAULT_PITCH | FF_DONTCARE, kFontFamily);
  overlayFont_ = CreateFontW(-Scaled(20), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, kFontFamily);
  // Kept for the window's lifetime, returned from WM_CTLCOLORSTATIC and used in owner drawing, and
  // deleted in the destructor.
  whiteBrush_ = CreateSolidBrush(RGB(255, 255, 255));
  greenBrush_ = CreateSolidBrush(RGB(0, 255, 0));

  // The controls exist before the observer is added, and the observer before FillThreadCountBox,
  // so the items it fills reach the combo box.
  CreateControls();
  observerId_ = model_.AddObserver([this](const ControlChange& change) { queue_.Observe(change); });
  InstallModelHooks();

  // The created-handler.
  model_.FillThreadCountBox();
  SetFocus(ControlHandle(Control::编辑框2));
}

Win32MainWindow::~Win32MainWindow() {
  model_.RemoveObserver(observerId_);
  model_.SetMessageBoxHandler({});
  model_.SetPendingEventsHook({});
  messageGate_.Close();
  if (window_) {
    // The stored pointer is cleared first, so messages sent during destruction go to
    // DefWindowProcW and not to this object being destroyed; WM_DESTROY then posts no quit
    // message.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // The fonts and brushes are freed only after the window and its controls that use them are gone.
  DeleteObject(font_);
  DeleteObject(overlayFont_);
  DeleteObject(whiteBrush_);
  DeleteObject(greenBrush_);
}

// MulDiv rounds to the nearest integer: 15 pixels at scale 120 are 18.75, so 19.
int Win32MainWindow::Scaled(int pixels) const { return MulDiv(pixels, scale_, 96); }

// Steps down from the dpi one at a time until the outer size fits the work area, stopping at
// kSmallestScale even if it still does not fit. A dpi of 48 or less is returned as it is, and
// outerSize is never called.
int FittingScale(int dpi, SIZE workArea, const std::function<SIZE(int scale)>& outerSize) {
  int scale = dpi;
  for (; scale > kSmallestScale; --scale) {
    const SIZE outer = outerSize(scale);
    if (outer.cx <= workArea.cx && outer.cy <= workArea.cy) break;
  }
  return scale;
}

int Win32MainWindow::ScaleForWorkArea(const RECT& workArea) const {
  const SIZE area{workArea.right - workArea.left, workArea.bottom - workArea.top};
  return FittingScale(dpi_, area, [](int scale) {
    // The same arithmetic as Scaled, but with the candidate scale in place of scale_.
    RECT frame{0, 0, MulDiv(kWin32ClientWidth, scale, 96), MulDiv(kWin32ClientHeight, scale, 96)};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
  });
}

void Win32MainWindow::CreateControls() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
  // Child ids start at 100 and rise by one in the table's order.
  int id = 100;
  for (Control control : kAllControls) {
    const wchar_t* kind = L"STATIC";
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD extended = 0;
    switch (control) {
      case Control::标签1:
      case Control::标签5:
        style |= SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
        break;
      case Control::外形框1:
      case Control::外形框2:
        style |= SS_OWNERDRAW;
        break;
      case Control::编辑框2:
        kind = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        break;
      case Control::图形按钮1:
        kind = L"BUTTON";
        style |= BS_OWNERDRAW;
        break;
      case Control::按钮1:
        kind = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case Control::组合框1:
        kind = L"COMBOBOX";
        style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
        break;
      case Control::选择框1:
      case Control::选择框2:
      case Control::选择框3:
        kind = L"BUTTON";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
      case Control::编辑框1:
        kind = L"EDIT";
        style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
        extended = WS_EX_CLIENTEDGE;
        break;
      case Control::标签2:
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case Control::标签4:
      case Control::标签3:
      case Control::标签6:
        style |= SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX;
        break;
    }
    // Created with no size, then placed from the model's properties by PlaceControl below.
    HWND handle =
        CreateWindowExW(extended, kind, L"", style, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
    controls_[static_cast<std::size_t>(control)] = handle;
    SendMessageW(handle, WM_SETFONT,
                 reinterpret_cast<WPARAM>(IsOverlay(control) ? overlayFont_ : font_), FALSE);
    // Lifts the edit box's default text limit, so a long result is not cut off.
    if (control == Control::编辑框1) SendMessageW(handle, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);

    // The model's current state is replayed through Apply, so each control starts as the model has
    // it. Check state is replayed only for the three check boxes, items only when there are some,
    // and a selection only when one is set.
    const ControlProperties p = model_.Properties(control);
    PlaceControl(control);
    EnableWindow(handle, p.enabled);
    ShowWindow(handle, p.visible ? SW_SHOWNA : SW_HIDE);
    // For the combo box the text is not set, since Apply skips text for it.
    Apply({control, Property::Text, p.text, 0, {}});
    if (IsCheckBox(control)) Apply({control, Property::Checked, {}, p.checked ? 1 : 0, {}});
    if (!p.items.empty()) Apply({control, Property::Items, {}, 0, p.items});
    if (p.selectedIndex >= 0) Apply({control, Property::SelectedIndex, {}, p.selectedIndex, {}});
  }
  // Later controls lie above earlier ones, as the table orders them (the
  // system would stack each new child below its elder siblings); then the bar
  // and the stop overlay above everything.
  for (Control control : kAllControls) {
    // Each control is raised to the top in table order, so the last one ends up topmost.
    SetWindowPos(ControlHandle(control), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  for (Control control : {Control::外形框2, Control::标签2, Control::标签6}) {
    SetWindowPos(ControlHandle(control), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void Win32MainWindow::PlaceControl(Control control) {
  const ControlProperties p = model_.Properties(control);
  // A drop-down list's height is that of its open list.
  const int height = control == Control::组合框1 ? kComboListHeight : p.height;
  HWND handle = ControlHandle(control);
  RECT before{};
  GetWindowRect(handle, &before);
  // The old rectangle, in the window's client coordinates, is kept for the redraw below.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&before), 2);
  SetWindowPos(handle, nullptr, Scaled(p.left), Scaled(p.top), Scaled(p.width), Scaled(height),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // What the control covered and no longer does (the bar's fill shrinking to
  // nothing) is drawn again, with the controls beneath it, or the old fill
  // would stay on the screen.
  RedrawWindow(window_, &before, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32MainWindow::InstallModelHooks() {
  model_.SetMessageBoxHandler(messageGate_.Handler());

  // Pumps all waiting messages, but only on the window's thread; a call from another thread does
  // nothing.
  model_.SetPendingEventsHook([thread = windowThread_] {
    if (std::this_thread::get_id() != thread) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // WM_QUIT is posted again and the pump stops, so the outer message loop still sees it and
        // ends.
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  });
}

namespace {

BOOL CALLBACK FindDialog(HWND candidate, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(candidate, name, 16);
  // "#32770" is the system's dialog class; a hidden dialog is passed over.
  if (std::wstring_view(name) != L"#32770" || !IsWindowVisible(candidate)) return TRUE;
  *reinterpret_cast<HWND*>(found) = candidate;
  // FALSE stops the enumeration at the first visible dialog.
  return FALSE;
}

}  // namespace

HWND Win32MainWindow::OpenMessageBox() const {
  // The box is a dialog of the window's thread.
  HWND found = nullptr;
  EnumThreadWindows(GetWindowThreadProcessId(window_, nullptr), &FindDialog,
                    reinterpret_cast<LPARAM>(&found));
  return found;
}

void Win32MainWindow::SetAddress(const std::wstring& address) {
  HWND box = ControlHandle(Control::编辑框2);
  // Setting the text raises EN_CHANGE, so OnCommand writes the address into the model as typing
  // would.
  SetWindowTextW(box, address.c_str());
  // The caret after the address, where typing would have left it.
  const LRESULT length = GetWindowTextLengthW(box);
  SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(length), length);
}

// The model moves the caret only when told to; text set or appended leaves it
// where the model has it.
void Win32MainWindow::PlaceResultCaret() {
  HWND editor = ControlHandle(Control::编辑框1);
  // The byte position is converted against the model's text, not against the text in the control.
  const int unit =
      UnitAtBytePosition(model_.GetText(Control::编辑框1), model_.SelectionStart(Control::编辑框1));
  SendMessageW(editor, EM_SETSEL, static_cast<WPARAM>(unit), static_cast<LPARAM>(unit));
  SendMessageW(editor, EM_SCROLLCARET, 0, 0);
}

void Win32MainWindow::Apply(const ControlChange& change) {
  HWND control = ControlHandle(change.control);
  if (!control) return;
  switch (change.property) {
    case Property::Text:
      // A drop-down list's window text is not its selection, so Text is ignored for it.
      if (change.control == Control::组合框1) break;
      SetWindowTextW(control, Wide(change.text).c_str());
      if (change.control == Control::编辑框1) {
        // The undo buffer is cleared after setting the text, so Undo cannot bring back the text
        // that was there before.
        SendMessageW(control, EM_EMPTYUNDOBUFFER, 0, 0);
        PlaceResultCaret();
      }
      if (change.control == Control::外形框1 || change.control == Control::外形框2)
        InvalidateRect(control, nullptr, TRUE);
      break;
    case Property::AppendedText:
      if (change.control == Control::编辑框1 || change.control == Control::编辑框2) {
        const LRESULT length = GetWindowTextLengthW(control);
        // Selecting the empty range at the end makes the replacement an append.
        SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(length), length);
        // A job's text is not the user's edit: no undo for it.
        SendMessageW(control, EM_REPLACESEL, FALSE,
                     reinterpret_cast<LPARAM>(Wide(change.text).c_str()));
        if (change.control == Control::编辑框1) PlaceResultCaret();
      }
      break;
    case Property::Visible:
      // SW_SHOWNA shows the control without activating it.
      ShowWindow(control, change.number != 0 ? SW_SHOWNA : SW_HIDE);
      break;
    case Property::Enabled:
      // A disabled control takes no keys: the focus it had would be lost, and
      // Esc and Tab with it.
      if (change.number == 0 && GetFocus() == control) SetFocus(ControlHandle(Control::编辑框2));
      EnableWindow(control, change.number != 0);
      break;
    case Property::Left:
    case Property::Top:
    case Property::Width:
    case Property::Height:
      // All four properties re-place the control from the model's full properties; change.number
      // is not read.
      PlaceControl(change.control);
      break;
    case Property::Checked:
      SendMessageW(control, BM_SETCHECK, change.number != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case Property::Items:
      SendMessageW(control, CB_RESETCONTENT, 0, 0);
      for (const ComboItem& item : change.items) {
        // The list has no CBS_SORT style, so each string is appended at the end and the returned
        // index is the one its value goes on.
        const LRESULT index = SendMessageW(control, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(Wide(item.text).c_str()));
        SendMessageW(control, CB_SETITEMDATA, static_cast<WPARAM>(index), item.value);
      }
      break;
    case Property::SelectedIndex:
      // A change.number of -1 leaves no item selected.
      SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(change.number), 0);
      break;
    case Property::SelectionStart:
      if (change.control == Control::编辑框1) {
        PlaceResultCaret();
      } else if (change.control == Control::编辑框2) {
        // The address box takes the byte position from the change, converted against the model's
        // address text.
        const int unit = UnitAtBytePosition(model_.GetText(Control::编辑框2), change.number);
        SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(unit), unit);
      }
      break;
  }
}

// --- the controls' notifications ------------------------------------------------

void Win32MainWindow::OnCommand(HWND control, int notification) {
  if (control == ControlHandle(Control::编辑框2) && notification == EN_CHANGE) {
    // Typed text is always valid UTF-16, so the address always converts.
    Text address;
    // The box's UTF-16 text goes to GBK through UTF-8, by the address rule the front ends share.
    Utf8AddressToGbk(Utf8Of(WindowText(control)), address);
    // Written through WriteFromControl, so the model's echo is not applied back onto the box the
    // user is typing in.
    queue_.WriteFromControl([&] { model_.SetText(Control::编辑框2, address); });
    model_.SetVisible(Control::图形按钮1, !model_.GetText(Control::编辑框2).empty());
  } else if (control == ControlHandle(Control::编辑框1) && notification == EN_CHANGE) {
    const std::wstring text = WindowText(control);
    queue_.WriteFromControl([&] { model_.SetText(Control::编辑框1, FromWide(text)); });
  } else if (control == ControlHandle(Control::组合框1) && notification == CBN_SELCHANGE) {
    // CB_GETCURSEL gives -1 when no item is selected, and that index goes to the model as it is.
    const int index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
    queue_.WriteFromControl([&] { model_.SetSelectedIndex(Control::组合框1, index); });
  } else if (notification == BN_CLICKED) {
    // Each check box writes its own state; the loop matches at most one control.
    for (Control box : {Control::选择框1, Control::选择框2, Control::选择框3}) {
      if (control != ControlHandle(box)) continue;
      const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
      queue_.WriteFromControl([&] { model_.SetChecked(box, checked); });
    }
    if (control == ControlHandle(Control::图形按钮1)) OnClearClicked();
    if (control == ControlHandle(Control::按钮1)) presenter_.ClickExtractButton();
  }
}

void Win32MainWindow::OnClearClicked() {
  model_.SetVisible(Control::图形按钮1, false);
  model_.SetText(Control::编辑框2, "");
  SetFocus(ControlHandle(Control::编辑框2));
}

void Win32MainWindow::PressButtonIfCaption(std::string_view caption) {
  HWND button = ControlHandle(Control::按钮1);
  if (IsWindowEnabled(button) && model_.GetText(Control::按钮1) == caption)
    SendMessageW(button, BM_CLICK, 0, 0);
}

bool Win32MainWindow::PreTranslate(MSG& message) {
  // Only key-down and character messages are looked at; everything else is dispatched as usual.
  if (message.message != WM_KEYDOWN && message.message != WM_CHAR) return false;
  const HWND focus = message.hwnd;
  // Keys for other top-level windows, such as an open message box, pass through untouched.
  if (focus != window_ && GetParent(focus) != window_ &&
      GetParent(GetParent(focus)) != window_)  // the combo box's own edit
    return false;
  // A negative key state means the Control key is down now.
  const bool control = GetKeyState(VK_CONTROL) < 0;
  if (message.message == WM_CHAR) {
    // Eaten here so the edit boxes do not beep for Enter and Esc.
    return message.wParam == 0x1B ||
           (message.wParam == L'\r' && focus == ControlHandle(Control::编辑框2));
  }
  switch (message.wParam) {
    case VK_RETURN:
      // Enter is left alone outside the address box, so the result box can still take new lines.
      if (focus != ControlHandle(Control::编辑框2)) return false;
      PressButtonIfCaption(texts::kExtract);
      return true;
    case VK_ESCAPE:
      PressButtonIfCaption(texts::kStop);
      return true;
    case 'A':
      // EM_SETSEL from 0 to -1 selects all of the result box's text.
      if (!control || focus != ControlHandle(Control::编辑框1)) return false;
      SendMessageW(focus, EM_SETSEL, 0, -1);
      return true;
    case VK_TAB:
      // Ctrl+Tab goes on to normal dispatch.
      if (control) return false;
      // Read mostly: Tab moves on from the result box too.
      FocusNextControl(focus, GetKeyState(VK_SHIFT) < 0);
      return true;
    default:
      return false;
  }
}

// Tab goes through the focusable controls in the table's order, whatever
// their stacking.
void Win32MainWindow::FocusNextControl(HWND from, bool backwards) {
  // Only controls that can take focus now count: a tab stop, visible and enabled.
  std::vector<HWND> order;
  for (Control control : kAllControls) {
    HWND handle = ControlHandle(control);
    if ((GetWindowLongW(handle, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(handle) &&
        IsWindowEnabled(handle))
      order.push_back(handle);
  }
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), from);
  std::size_t next = 0;
  // A control missing from the order, such as the window itself, sends focus to the first one.
  // Otherwise the index wraps around: with 4 controls, going back from index 0 gives (0 + 4 - 1) %
  // 4 = 3.
  if (at != order.end()) {
    const auto index = static_cast<std::size_t>(at - order.begin());
    next = backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
  }
  SetFocus(order[next]);
  // An edit box entered by Tab shows its whole text selected, as in a dialog.
  if (order[next] == ControlHandle(Control::编辑框2)) SendMessageW(order[next], EM_SETSEL, 0, -1);
}

void Win32MainWindow::DrawOwnerDrawn(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  // The clear button is drawn as one glyph on white, red while pressed and grey otherwise.
  if (item.hwndItem == ControlHandle(Control::图形按钮1)) {
    FillRect(dc, &area, whiteBrush_);
    SetBkMode(dc, TRANSPARENT);
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    SetTextColor(dc, pressed ? RGB(200, 0, 0) : RGB(120, 120, 120));
    HGDIOBJ old = SelectObject(dc, font_);
    DrawTextW(dc, L"\u00D7", 1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    return;
  }
  // The frames: a one-pixel line; the address box's frame is filled white.
  if (item.hwndItem == ControlHandle(Control::外形框1)) FillRect(dc, &area, whiteBrush_);
  // The bar's frame shows the window's face where the fill no longer lies: an
  // owner-drawn static erases nothing itself.
  if (item.hwndItem == ControlHandle(Control::外形框2))
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  // The outline brush is made for each draw and deleted straight after.
  HBRUSH line = CreateSolidBrush(kFrameColor);
  FrameRect(dc, &area, line);
  DeleteObject(line);
}

LRESULT CALLBACK Win32MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  // WM_NCCREATE carries the pointer given to CreateWindowExW, which is stored with the handle;
  // earlier messages, and any after the destructor clears it, go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32MainWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDrainMessage:
      queue_.Drain();
      return 0;
    case WM_COMMAND:
      // A zero lParam means the command comes from a menu or an accelerator, not a control, and is
      // ignored.
      if (lParam) OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_DRAWITEM:
      DrawOwnerDrawn(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    // The colour set on the device context and the brush returned paint a static control, or a
    // disabled or read-only edit box.
    case WM_CTLCOLORSTATIC: {
      HWND control = reinterpret_cast<HWND>(lParam);
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The progress bar's fill is green.
      if (control == ControlHandle(Control::标签2)) {
        SetBkColor(dc, RGB(0, 255, 0));
        return reinterpret_cast<LRESULT>(greenBrush_);
      }
      for (Control overlay : {Control::标签4, Control::标签3, Control::标签6}) {
        if (control != ControlHandle(overlay)) continue;
        // Opaque, hiding the result box beneath.
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(whiteBrush_);
      }
      if (control == ControlHandle(Control::编辑框1) ||
          control == ControlHandle(Control::编辑框2)) {
        // A disabled or read-only edit box stays white.
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(whiteBrush_);
      }
      // Any other static keeps the default colours from DefWindowProcW.
      break;
    }
    case WM_DPICHANGED: {
      // The new vertical dpi is in the high word of wParam.
      dpi_ = HIWORD(wParam);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      // The scale is fitted to the new monitor's work area; if the monitor cannot be queried, the
      // dpi is used as it is.
      if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor))
        scale_ = ScaleForWorkArea(monitor.rcWork);
      else
        scale_ = dpi_;
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      RECT frame{0, 0, Scaled(kWin32ClientWidth), Scaled(kWin32ClientHeight)};
      AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
      // The system's suggested position is kept, but the size comes from the window's own scaled
      // client size.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, frame.right - frame.left,
                   frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
      // Every control is placed again at the new scale.
      for (Control control : kAllControls) PlaceControl(control);
      return 0;
    }
    case WM_CLOSE:
      // The job's threads are told to end first; the close action, if set, then replaces
      // destroying the window.
      presenter_.EndForExit();
      if (closeAction_) {
        closeAction_();
      } else {
        DestroyWindow(window_);
      }
      return 0;
    case WM_DESTROY:
      // Cleared so that no later message uses the destroyed handle; the quit message with 0 ends
      // the message loop.
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace tessaly
