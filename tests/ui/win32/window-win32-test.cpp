// The Win32 window: its controls as the model lays them out, changes from other
// threads shown in the order they were made, the keys, the message box, and,
// with the simulator's address in the environment, a paged job from the click
// to the idle window, with screenshots of the running and the idle window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/service-host.h"
#include "generated-documents.h"
#include "job/job-state.h"
#include "model/job-presenter.h"
#include "model/window-texts.h"
#include "platform/codepage.h"
#include "png-writer.h"
#include "ui/win32/main-window.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

// Converts UTF-8 to UTF-16 in two passes: with -1 as length the first call returns the unit count
// including the terminator, the string is sized to it and filled, and the terminator dropped, so
// "提取" yields 3 units and then 2.
std::wstring Wide(const char* utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), units);
  wide.pop_back();
  return wide;
}

// The reverse of Wide, sized by the byte count with terminator; the pop_back is guarded, so an
// empty result stays empty.
std::string FromWide(const std::wstring& wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  if (!utf8.empty()) utf8.pop_back();
  return utf8;
}

// On Windows wchar_t is 16 bits, so the UTF-16 units are copied one for one into the wide string
// that is compared with control texts.
std::wstring FromGbk(const Text& gbk) {
  const std::u16string utf16 = GbkToUtf16(gbk);
  return std::wstring(utf16.begin(), utf16.end());
}

// The buffer has room for the terminator, and the string is cut to the count GetWindowTextW
// reports it copied.
std::wstring TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
  return text;
}

// Lowercased so the layout table can compare with "static", "edit", "button" and "combobox"
// whatever case the system reports; names are read into 64 characters.
std::wstring ClassOf(HWND control) {
  wchar_t name[64] = {};
  GetClassNameW(control, name, 64);
  std::wstring lower = name;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  return lower;
}

// The screen rectangle is mapped into the parent's client coordinates, its two corners passed as
// two POINTs, which is how the layout table gives placements.
RECT PlacementOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The window's client area as a PNG file.
bool SaveScreenshot(HWND window, const std::string& path) {
  // Paints still pending are done first: the picture is what the user sees
  // once the window has caught up.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right, height = client.bottom;
  // The client area is copied into a memory bitmap and read back as a 24-bit top-down DIB.
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = -height;  // top row first
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // Each DIB row is padded to a multiple of 4 bytes: a width of 709 gives 2127 bytes, rounded up
  // to 2128.
  const int stride = (width * 3 + 3) & ~3;
  std::string pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), '\0');
  const int lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  // The GDI objects are freed before the line check, so a failed read leaves nothing held.
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  if (lines != height) return false;
  std::string rows;
  // The DIB holds blue, green, red; the loop writes red, green, blue and leaves out each row's
  // padding, as the 3-channel EncodePng call expects.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const char* bgr = pixels.data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                        static_cast<std::size_t>(x) * 3;
      rows += bgr[2];
      rows += bgr[1];
      rows += bgr[0];
    }
  }
  const std::string png =
      sim::EncodePng(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 3, rows);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  // fclose is checked as well, since buffered bytes may only fail to be written on closing.
  return std::fclose(out) == 0 && written;
}

// Owns a model, its presenter and a shown Win32 window; state refers into the presenter's job, so
// tests can read its counters and thread.
struct Fixture {
  WindowModel model;
  JobPresenter presenter{model};
  JobState& state = presenter.JobForTesting().StateForTesting();
  std::unique_ptr<Win32MainWindow> window;

  Fixture() {
    // Made in the body, after model and presenter exist, then shown and pumped so each test starts
    // with a painted window.
    window = std::make_unique<Win32MainWindow>(presenter, GetModuleHandleW(nullptr));
    ShowWindow(window->Handle(), SW_SHOW);
    UpdateWindow(window->Handle());
    Pump();
  }
  ~Fixture() {
    // Leave no job thread behind the window it reports to.
    presenter.JobForTesting().Stop();
    presenter.WaitForJob();
    window.reset();
  }
  // The parameter's type is spelled tessaly::Control because inside Fixture the plain name Control
  // names this method; before :: lookup only finds types and namespaces, so Control::按钮1 still
  // names the enum.
  HWND Control(tessaly::Control control) const { return window->ControlHandle(control); }
  HWND Button() const { return Control(Control::按钮1); }

  // Drains the queue without blocking; a message PreTranslate takes is neither translated nor
  // dispatched, as in the window's own loop.
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (window->PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Polls done, pumping and sleeping 2 ms between checks, and gives up with false after timeoutMs;
  // the last Pump handles what came in with the final change.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump();
      Sleep(2);
    }
    Pump();
    return true;
  }
  // The button reading 提取 and enabled is the window's state with no job running.
  bool Idle() const { return TextOf(Button()) == Wide("提取") && IsWindowEnabled(Button()); }
  // A key as the message loop would see it, on the control with the focus.
  void Key(HWND control, WPARAM key, bool withControl = false) {
    // Ctrl is set in the thread's keyboard state with the 0x80 down bit, so the window sees it
    // held while handling the key, and it is cleared afterwards.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = withControl ? 0x80 : 0;
    SetKeyboardState(keys);
    SetFocus(control);
    // A synthetic WM_KEYDOWN with lParam 0, sent the way Pump sends messages: PreTranslate first,
    // then translate and dispatch.
    MSG message{control, WM_KEYDOWN, key, 0, 0, {0, 0}};
    if (!window->PreTranslate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    // Handles what the key produced, such as the character message TranslateMessage queues.
    Pump();
  }
};

// One expected control: its class in lowercase, its rectangle in the parent's client coordinates,
// its text in UTF-8, and whether it is shown and checked.
struct LayoutRow {
  tessaly::Control control;
  const wchar_t* kind;
  RECT placement;
  const char* text;
  bool visible;
  bool checked;
};

TEST(Win32Window, ControlsAsTheModelLaysThemOut) {
  // The bottom of 组合框1 is written as 0 because it is never compared.
  const LayoutRow rows[] = {
      {Control::标签1, L"static", {16, 32, 96, 56}, "文库地址：", true, false},
      {Control::外形框1, L"static", {104, 29, 600, 59}, "", true, false},
      {Control::编辑框2, L"edit", {112, 30, 568, 58}, "", true, false},
      {Control::图形按钮1, L"button", {579, 38, 591, 50}, "", false, false},
      {Control::按钮1, L"button", {608, 29, 688, 59}, "提取", true, false},
      {Control::标签5, L"static", {16, 75, 96, 99}, "相关设置：", true, false},
      {Control::组合框1, L"combobox", {104, 72, 232, 0}, "线程数：5", true, false},
      {Control::选择框1, L"button", {256, 80, 368, 104}, "删除空行", true, true},
      {Control::选择框2, L"button", {376, 80, 560, 104}, "删除每行首尾的空格", true, false},
      {Control::选择框3, L"button", {576, 80, 688, 104}, "提取图片", true, false},
      {Control::编辑框1, L"edit", {16, 120, 688, 544}, "爱生活，爱Kivo", true, false},
      {Control::外形框2, L"static", {16, 543, 688, 553}, "", true, false},
      {Control::标签2, L"static", {17, 544, 687, 552}, "", true, false},
      {Control::标签4, L"static", {144, 176, 224, 200}, "标签", false, false},
      {Control::标签3, L"static", {264, 168, 344, 208}, "标签", false, false},
      {Control::标签6, L"static", {8, 8, 88, 32}, "标签", false, false},
  };
  Fixture f;
  RECT client{};
  GetClientRect(f.window->Handle(), &client);
  EXPECT_EQ(client.right, kWin32ClientWidth);
  EXPECT_EQ(client.bottom, kWin32ClientHeight);
  // The caption is the name, two spaces and the version macro.
  EXPECT_EQ(TextOf(f.window->Handle()), L"Tessaly  " TESSALY_VERSION);
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(std::string(ControlName(row.control)));
    HWND control = f.Control(row.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(control), row.kind);
    const RECT at = PlacementOf(control);
    EXPECT_EQ(at.left, row.placement.left);
    EXPECT_EQ(at.top, row.placement.top);
    EXPECT_EQ(at.right, row.placement.right);
    // A drop-down list is as high as the system makes its closed box.
    if (row.control != Control::组合框1) {
      EXPECT_EQ(at.bottom, row.placement.bottom);
    }
    EXPECT_EQ(TextOf(control), Wide(row.text));
    EXPECT_EQ(IsWindowVisible(control) != FALSE, row.visible);
    // Only check boxes are tested for their state; 按钮1 and 图形按钮1 share the button class.
    if (row.kind == std::wstring(L"button") && row.control != Control::按钮1 &&
        row.control != Control::图形按钮1) {
      EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED, row.checked);
    }
  }
  // The address box has the focus; the overlays lie above the result box.
  EXPECT_EQ(GetFocus(), f.Control(Control::编辑框2));
  HWND result = f.Control(Control::编辑框1);
  // GW_HWNDPREV walks toward the top of the z-order, so meeting an overlay on that walk from 编辑框1
  // means it lies above it.
  for (tessaly::Control overlay : {Control::标签4, Control::标签3}) {
    bool above = false;
    for (HWND h = GetWindow(result, GW_HWNDPREV); h; h = GetWindow(h, GW_HWNDPREV))
      above = above || h == f.Control(overlay);
    EXPECT_TRUE(above) << ControlName(overlay);
  }
}

TEST(Win32Window, ThreadBoxHoldsTwentyCountsWithTheirValues) {
  Fixture f;
  HWND box = f.Control(Control::组合框1);
  ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 20);
  for (int i = 0; i < 20; ++i) {
    wchar_t item[32] = {};
    SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(std::wstring(item), Wide("线程数：") + std::to_wstring(i + 1));
    // Each item carries its count as data: index 0 holds 1, index 19 holds 20.
    EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), i + 1);
  }
  // Index 4 is the count 5, the 线程数：5 the layout table expects.
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 4);
  // A choice in the box reaches the model.
  SendMessageW(box, CB_SETCURSEL, 11, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is sent by hand as the window would
  // receive it; index 11 gives the value 12.
  SendMessageW(f.window->Handle(), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(f.model.SelectedItemValue(Control::组合框1), 12);
}

TEST(Win32Window, ChangesFromOtherThreadsArriveInTheirOrder) {
  Fixture f;
  f.model.SetText(Control::编辑框1, "");
  std::wstring expected;
  // Wine's edit box takes some 25 ms an insertion, so a job's pages, not
  // thousands of pieces.
  for (int i = 0; i < 60; ++i) expected += L"piece " + std::to_wstring(i) + L"\r\n";
  // All 180 changes are made from a second thread that is joined before any pumping, so every
  // change waits in the queue and only the order of delivery decides the texts.
  std::thread worker([&] {
    for (int i = 0; i < 60; ++i) {
      f.model.AppendText(Control::编辑框1, "piece " + std::to_string(i) + "\r\n");
      f.model.SetText(Control::标签4, std::to_string(i));
      // Visibility changes at i = 0, 20 and 40: shown, hidden, shown, leaving 标签4 shown.
      if (i % 20 == 0) f.model.SetVisible(Control::标签4, i % 40 == 0);
    }
  });
  worker.join();
  // "59" is the last text set, so once it shows every earlier change has been applied.
  ASSERT_TRUE(f.PumpUntil([&] { return TextOf(f.Control(Control::标签4)) == L"59"; }));
  EXPECT_EQ(TextOf(f.Control(Control::编辑框1)), expected);
  EXPECT_TRUE(
      IsWindowVisible(f.Control(Control::标签4)));  // shown at 0, hidden at 100, shown at 200
}

TEST(Win32Window, TypingReachesTheModelAndTheClearButtonEmptiesIt) {
  Fixture f;
  HWND address = f.Control(Control::编辑框2);
  // Setting the edit's text raises its change notification, which brings the model the Utf8ToGbk
  // form of the address.
  SetWindowTextW(address, Wide("https://例子/文档").c_str());
  f.Pump();
  EXPECT_EQ(f.model.GetText(Control::编辑框2), Utf8ToGbk("https://例子/文档"));
  // With text in the address box 图形按钮1 is shown; its click empties the box, hides the button and
  // gives the focus back to the address box.
  EXPECT_TRUE(IsWindowVisible(f.Control(Control::图形按钮1)));
  SendMessageW(f.Control(Control::图形按钮1), BM_CLICK, 0, 0);
  f.Pump();
  EXPECT_EQ(TextOf(address), L"");
  EXPECT_EQ(f.model.GetText(Control::编辑框2), "");
  EXPECT_FALSE(IsWindowVisible(f.Control(Control::图形按钮1)));
  EXPECT_EQ(GetFocus(), address);

  // A check box clicked by the user is the model's too.
  SendMessageW(f.Control(Control::选择框3), BM_CLICK, 0, 0);
  EXPECT_TRUE(f.model.IsChecked(Control::选择框3));
}

TEST(Win32Window, KeysSelectAllAndEscapeWhenIdleDoesNothing) {
  Fixture f;
  HWND result = f.Control(Control::编辑框1);
  // Ctrl+A in the result box selects its whole text, from 0 to its length.
  f.Key(result, 'A', true);
  DWORD start = 0, end = 0;
  SendMessageW(result, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(result)));
  // Without Ctrl the letter is typed as usual, never taken by the window.
  MSG plain{result, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  EXPECT_FALSE(f.window->PreTranslate(plain));

  // Tab goes round the focusable controls in the table's order and leaves
  // the result box too.
  const tessaly::Control order[] = {Control::编辑框2, Control::按钮1,   Control::组合框1,
                                    Control::选择框1, Control::选择框2, Control::选择框3,
                                    Control::编辑框1, Control::编辑框2};
  SetFocus(f.Control(order[0]));
  for (std::size_t i = 1; i < std::size(order); ++i) {
    f.Key(GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), f.Control(order[i])) << ControlName(order[i]);
  }

  // Esc with no job running leaves the window idle and starts no job thread.
  f.Key(f.Control(Control::编辑框2), VK_ESCAPE);
  EXPECT_TRUE(f.Idle());
  EXPECT_EQ(f.state.jobThread, nullptr) << "no job was started";
}

TEST(Win32Window, TheJobsMessageBoxShowsAndItsAnswerReleasesTheJob) {
  Fixture f;
  std::promise<void> answered;
  std::future<void> released = answered.get_future();
  // The job thread blocks in MessageBox until the box is answered and only then fulfils the
  // promise, so released being ready tells that the answer let the job go.
  std::thread job([&] {
    f.model.MessageBox(Utf8ToGbk("提取失败"), Utf8ToGbk("温馨提示："), [] { return true; });
    answered.set_value();
  });
  // The box runs its own message loop on the window's thread, so it is read
  // and answered from here.
  std::wstring title;
  bool saidIt = false, releasedEarly = true, textFits = false;
  HFONT textFont = nullptr;
  std::thread user([&] {
    HWND box = nullptr;
    // Polls up to 4000 times 5 ms, 20 s, for the box; the extra 100 ms lets its children be made
    // before they are read.
    for (int i = 0; i < 4000 && !(box = f.window->OpenMessageBox()); ++i) Sleep(5);
    if (!box) return;
    Sleep(100);
    title = TextOf(box);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (TextOf(child) != Wide("提取失败")) continue;
      saidIt = true;
      // In the window's font, and the text fits its control in that font.
      textFont = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
      HDC dc = GetDC(child);
      HGDIOBJ old = SelectObject(dc, textFont);
      RECT need{0, 0, 0, 0};
      DrawTextW(dc, Wide("提取失败").c_str(), -1, &need, DT_CALCRECT | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(child, dc);
      RECT has{};
      GetClientRect(child, &has);
      textFits = need.right <= has.right && need.bottom <= has.bottom;
    }
    // Read before the answer is posted: the job must still be blocked while the box is open.
    releasedEarly = released.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  // This is the window's thread, so pumping here brings up the box and runs it until the IDOK
  // posted by the user thread closes it.
  ASSERT_TRUE(f.PumpUntil([&] {
    return released.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  }));
  user.join();
  job.join();
  EXPECT_EQ(title, Wide("温馨提示："));
  EXPECT_TRUE(saidIt);
  // The text control's font is the one 标签1 uses.
  EXPECT_EQ(textFont,
            reinterpret_cast<HFONT>(SendMessageW(f.Control(Control::标签1), WM_GETFONT, 0, 0)));
  EXPECT_TRUE(textFits);
  EXPECT_FALSE(releasedEarly);
  // Once answered, no box is reported open.
  EXPECT_EQ(f.window->OpenMessageBox(), nullptr);
}

TEST(Win32Window, AScaleThatFitsTheWorkArea) {
  // A window of 709 x 600 at 96 dpi whose frame adds a fixed 40 pixels of height.
  const auto outer = [](int scale) {
    return SIZE{MulDiv(709, scale, 96), MulDiv(560, scale, 96) + 40};
  };
  struct Row {
    int dpi;
    SIZE work;
    int scale;
  };
  // Row three: at 144 dpi the height would be 560 * 144 / 96 + 40 = 880, over 800, while 130 gives
  // 798 and 131 gives 804; in row five 96 gives a height of exactly 600; the last row's 48 is half
  // of 96.
  const Row rows[] = {
      {96, {1280, 800}, 96},     // fits as it is
      {144, {1920, 1040}, 144},  //
      {144, {1280, 800}, 130},   // 560 * 130 / 96 + 40 = 798
      {120, {1280, 760}, 120},   // 740
      {192, {800, 600}, 96},     // 709 wide at most
      {144, {300, 200}, 48},     // never below half size
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FittingScale(row.dpi, row.work, outer), row.scale)
        << row.dpi << " dpi in " << row.work.cx << " x " << row.work.cy;
  }
}

TEST(Win32Window, TheWindowLiesInsideTheWorkArea) {
  Fixture f;
  RECT work{}, outer{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  GetWindowRect(f.window->Handle(), &outer);
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
}

// A button that is disabled while it has the focus (a click on 提取 does
// that for a moment) hands the focus to the address box, where Esc and Tab
// still work.
TEST(Win32Window, ADisabledButtonHandsTheFocusOn) {
  Fixture f;
  SetFocus(f.Button());
  ASSERT_EQ(GetFocus(), f.Button());
  // The button has the focus when the model disables it.
  f.model.SetEnabled(Control::按钮1, false);
  f.Pump();
  // The focus moves to the address box instead of staying on a disabled control.
  EXPECT_EQ(GetFocus(), f.Control(Control::编辑框2));
  f.Key(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), f.Control(Control::组合框1)) << "Tab skips the disabled button";
  // Enabled again and pumped so the window ends the test as it began.
  f.model.SetEnabled(Control::按钮1, true);
  f.Pump();
}

TEST(Win32Window, AnAddressGivenToTheWindowLeavesTheCaretAtItsEnd) {
  Fixture f;
  // The address has 32 characters, so start and end at 32 mean an empty selection at its end.
  f.window->SetAddress(L"https://example.test/view/x.html");
  DWORD start = 0, end = 0;
  SendMessageW(f.Control(Control::编辑框2), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 32u);
  EXPECT_EQ(end, 32u);
}

// The simulator's address for the tests below, or empty (they are skipped).
std::string SimulatorAddress(const char* path) {
  // Both variables must be set and the connect address non-empty; they are copied into the
  // TESSALY_ variables and the web settings reloaded so the job reads them.
  const char* connectTo = std::getenv("TESSALY_TEST_CONNECT_TO");
  const char* authority = std::getenv("TESSALY_TEST_CA_BUNDLE");
  if (!connectTo || !*connectTo || !authority) return {};
  _putenv_s("TESSALY_CONNECT_TO", connectTo);
  _putenv_s("TESSALY_CA_BUNDLE", authority);
  ReloadWebSettingsForTesting();
  return "https://" + ServiceHost() + path;
}

// A key sent where the system would send it: to the control with the focus.
void KeyToFocus(Fixture& f, WPARAM key) {
  HWND focus = GetFocus();
  // With no focused control the key goes to the main window.
  MSG message{focus ? focus : f.window->Handle(), WM_KEYDOWN, key, 0, 0, {0, 0}};
  if (!f.window->PreTranslate(message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  f.Pump();
}

// However the job was started, Enter in the address box or a click on the
// button, Esc stops it: the focus never stays on a disabled control.
TEST(Win32Window, EscStopsAJobStartedByEnterOrByAClick) {
  // A 3000-page document keeps the job running when Esc comes.
  const std::string address = SimulatorAddress("/view/gen3000.html");
  if (address.empty()) GTEST_SKIP() << "no simulator: TESSALY_TEST_CONNECT_TO is not set";
  for (const bool byClick : {false, true}) {
    SCOPED_TRACE(byClick ? "a click on the button" : "Enter in the address box");
    Fixture f;
    SetWindowTextW(f.Control(Control::编辑框2), Wide(address.c_str()).c_str());
    // Index 0 is one worker, passed on with a hand-sent CBN_SELCHANGE as in the thread box test.
    SendMessageW(f.Control(Control::组合框1), CB_SETCURSEL, 0, 0);
    SendMessageW(f.window->Handle(), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(f.Control(Control::组合框1)));
    if (byClick) {
      SetFocus(f.Button());
      SendMessageW(f.Button(), BM_CLICK, 0, 0);
      f.Pump();
    } else {
      f.Key(f.Control(Control::编辑框2), VK_RETURN);
    }
    ASSERT_EQ(TextOf(f.Button()), Wide("停止"));
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    // The focus stays on an enabled control after the start, so the Esc sent to it reaches the
    // window.
    EXPECT_TRUE(IsWindowEnabled(focus));
    KeyToFocus(f, VK_ESCAPE);
    ASSERT_TRUE(f.PumpUntil([&] { return f.Idle(); }, 30000));
    EXPECT_EQ(TextOf(f.Control(Control::标签4)), Wide("已停止"));
    EXPECT_TRUE(IsWindowVisible(f.Control(Control::标签4)));
    // Fewer than 3000 pages done shows the Esc stopped the job before its end.
    EXPECT_LT(f.state.pagesDone, 3000) << "the job ran to its end";
    const char* shots = std::getenv("TESSALY_SCREENSHOT_DIR");
    // Only the Enter run takes the stopped screenshot, so the file is written once.
    if (shots && !byClick) {
      EXPECT_TRUE(SaveScreenshot(f.window->Handle(), std::string(shots) + "/win32-stopped.png"));
    }
  }
}

// An address copied from a browser or a chat, with a space before it and a
// line end after it, pasted into the address box and sent with Enter.
TEST(Win32Window, APastedAddressWithALineEndExtracts) {
  const std::string address = SimulatorAddress("/view/gen3.html");
  if (address.empty()) GTEST_SKIP() << "no simulator: TESSALY_TEST_CONNECT_TO is not set";
  Fixture f;
  const std::wstring copied = L" " + Wide(address.c_str()) + L"\r\n";
  ASSERT_TRUE(OpenClipboard(f.window->Handle()));
  EmptyClipboard();
  // Room for the text and its terminator, which the copy includes; after SetClipboardData the
  // clipboard owns the memory.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (copied.size() + 1) * sizeof(wchar_t));
  std::copy(copied.c_str(), copied.c_str() + copied.size() + 1,
            static_cast<wchar_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
  HWND box = f.Control(Control::编辑框2);
  SetFocus(box);
  SendMessageW(box, WM_PASTE, 0, 0);
  f.Pump();
  ASSERT_NE(TextOf(box).find(Wide(address.c_str())), std::wstring::npos) << FromWide(TextOf(box));
  // The box holds more than the address, so the job is given the space and line end with it and
  // must still extract the three pages.
  EXPECT_NE(TextOf(box), Wide(address.c_str())) << "the paste brought nothing around the address";
  f.Key(box, VK_RETURN);
  ASSERT_TRUE(f.PumpUntil([&] { return f.Idle(); }, 60000));
  EXPECT_EQ(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("gen3", 3, false));
}

// A failed document: the box gives the reason under 提取失败, the bar is
// empty afterwards.
TEST(Win32Window, AFailedDocumentSaysWhy) {
  const std::string address = SimulatorAddress("/view/no-such-document.html");
  if (address.empty()) GTEST_SKIP() << "no simulator: TESSALY_TEST_CONNECT_TO is not set";
  Fixture f;
  SetWindowTextW(f.Control(Control::编辑框2), Wide(address.c_str()).c_str());
  std::wstring said;
  bool shotOfBox = false;
  std::atomic<bool> done{false};
  std::thread user([&] {
    HWND box = nullptr;
    // Polls up to 6000 times 5 ms, 30 s, and stops early once done is set, so the thread ends if
    // the job never opens a box.
    for (int i = 0; i < 6000 && !done && !(box = f.window->OpenMessageBox()); ++i) Sleep(5);
    if (!box) return;
    Sleep(100);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      const std::wstring text = TextOf(child);
      // Keeps the child whose text begins with 提取失败; the checks below need a second line starting
      // with 原因：.
      if (text.find(Wide("提取失败")) == 0) said = text;
    }
    if (const char* shots = std::getenv("TESSALY_SCREENSHOT_DIR")) {
      shotOfBox = SaveScreenshot(box, std::string(shots) + "/win32-message-box.png");
    } else {
      shotOfBox = true;
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  f.Key(f.Control(Control::编辑框2), VK_RETURN);
  const bool idle = f.PumpUntil([&] { return f.Idle(); }, 30000);
  // done is set only after pumping, so the user thread can still find the box while the window's
  // thread runs it.
  done = true;
  user.join();
  ASSERT_TRUE(idle);
  const std::size_t lineEnd = said.find(L'\n');
  ASSERT_NE(lineEnd, std::wstring::npos) << "no second line in the box";
  EXPECT_EQ(said.substr(0, lineEnd), Wide("提取失败"));
  EXPECT_EQ(said.substr(lineEnd + 1, 3), Wide("原因："));
  EXPECT_TRUE(shotOfBox);
  EXPECT_EQ(TextOf(f.Control(Control::编辑框1)), Wide("提取失败"));
  const RECT bar = PlacementOf(f.Control(Control::标签2));
  // The bar control is left with zero width.
  EXPECT_EQ(bar.right - bar.left, 0);
  // And on the screen: no green left where the full bar was.
  RedrawWindow(f.window->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC screen = GetDC(f.window->Handle());
  const RECT frame = PlacementOf(f.Control(Control::外形框2));
  const COLORREF middle =
      GetPixel(screen, (frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  ReleaseDC(f.window->Handle(), screen);
  EXPECT_NE(middle, RGB(0, 255, 0));
  if (const char* shots = std::getenv("TESSALY_SCREENSHOT_DIR")) {
    EXPECT_TRUE(SaveScreenshot(f.window->Handle(), std::string(shots) + "/win32-failed.png"));
  }
}

// The window program closed while its page workers write: the job's private
// page folder is gone every time.
TEST(Win32Window, ClosingDuringAJobLeavesNoTemporaryFolder) {
  const std::string address = SimulatorAddress("/view/gen400.html");
  if (address.empty()) GTEST_SKIP() << "no simulator: TESSALY_TEST_CONNECT_TO is not set";
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program = self;
  program = program.substr(0, program.find_last_of(L"\\/"));
  // Two levels up from the test program, then app\tessaly.exe: for C:\b\tests\t.exe that gives
  // C:\b\app\tessaly.exe.
  program = program.substr(0, program.find_last_of(L"\\/")) + L"\\app\\tessaly.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no window program beside the tests";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // A per-process scratch folder set as TEMP and TMP; the started program inherits them, so its
  // temporary folders land here.
  const std::wstring scratch =
      std::wstring(temp) + L"tessaly-close-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(scratch.c_str(), nullptr);
  wchar_t oldTemp[MAX_PATH] = {}, oldTmp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
  GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
  SetEnvironmentVariableW(L"TEMP", scratch.c_str());
  SetEnvironmentVariableW(L"TMP", scratch.c_str());
  // What the program left in the scratch folder: names, and the files in any folder.
  const auto left = [&scratch] {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((scratch + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  };
  // True once any folder in the scratch folder holds a .txt file, taken as page files being
  // written.
  const auto pageFilesWritten = [&] {
    for (const std::wstring& name : left()) {
      WIN32_FIND_DATAW found{};
      HANDLE search = FindFirstFileW((scratch + L"\\" + name + L"\\*.txt").c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return true;
      }
    }
    return false;
  };
  int closedWhileWriting = 0;
  // Twenty starts and closes; a close counts toward the total checked at the end only if page
  // files were already there.
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE("close " + std::to_string(run));
    std::wstring commandLine = L"\"" + program + L"\" " + Wide(address.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process));
    // Its window, found by its class among the program's windows.
    HWND window = nullptr;
    for (int i = 0; i < 2000 && !window; ++i) {
      HWND candidate = nullptr;
      // The class name and the owning process id pick this run's window among any others.
      while ((candidate = FindWindowExW(nullptr, candidate, L"TessalyWindow", nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        if (owner == process.dwProcessId) window = candidate;
      }
      if (!window) Sleep(5);
    }
    ASSERT_NE(window, nullptr);
    HWND button = nullptr;
    for (int i = 0; i < 2000 && !button; ++i) {
      HWND child = nullptr;
      // The button children are searched by text for the one reading 提取.
      while ((child = FindWindowExW(window, child, L"Button", nullptr)))
        if (TextOf(child) == Wide("提取")) button = child;
      if (!button) Sleep(5);
    }
    ASSERT_NE(button, nullptr);
    // Posted, since the button belongs to another process; the click starts the job there.
    PostMessageW(button, BM_CLICK, 0, 0);
    // Waits up to 4000 times 2 ms, 8 s, for page files; the close is posted either way.
    for (int i = 0; i < 4000 && !pageFilesWritten(); ++i) Sleep(2);
    if (pageFilesWritten()) ++closedWhileWriting;
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The program must exit within 30 s of WM_CLOSE.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::vector<std::wstring> names = left();
    EXPECT_TRUE(names.empty()) << "left behind: " << (names.empty() ? "" : FromWide(names[0]));
    for (const std::wstring& name : names) {
      // Cleared for the next run, so that one leftover is counted once.
      const std::wstring folder = scratch + L"\\" + name;
      WIN32_FIND_DATAW found{};
      HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        do DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
      }
      RemoveDirectoryW(folder.c_str());
    }
  }
  // TEMP and TMP are restored; RemoveDirectoryW removes the scratch folder only if it is empty.
  SetEnvironmentVariableW(L"TEMP", oldTemp);
  SetEnvironmentVariableW(L"TMP", oldTmp);
  RemoveDirectoryW(scratch.c_str());
  // Most closes came while the workers were writing their pages.
  EXPECT_GE(closedWhileWriting, 10);
}

// Needs the simulator: the Windows test run starts it on Linux and names its
// ports and its certificate authority in TESSALY_TEST_CONNECT_TO and
// TESSALY_TEST_CA_BUNDLE, which become the job's settings here only.
TEST(Win32Window, PagedJobFromTheClickToTheIdleWindow) {
  // The same check and setup as SimulatorAddress, done here inline.
  const char* connectTo = std::getenv("TESSALY_TEST_CONNECT_TO");
  const char* authority = std::getenv("TESSALY_TEST_CA_BUNDLE");
  if (!connectTo || !*connectTo || !authority)
    GTEST_SKIP() << "no simulator: TESSALY_TEST_CONNECT_TO is not set";
  _putenv_s("TESSALY_CONNECT_TO", connectTo);
  _putenv_s("TESSALY_CA_BUNDLE", authority);
  ReloadWebSettingsForTesting();
  Fixture f;
  const std::string address = "https://" + ServiceHost() + "/view/gen24.html";
  const char* shots = std::getenv("TESSALY_SCREENSHOT_DIR");
  // The idle window is shot before any address is typed.
  if (shots) {
    EXPECT_TRUE(SaveScreenshot(f.window->Handle(), std::string(shots) + "/win32-idle.png"));
  }
  SetWindowTextW(f.Control(Control::编辑框2), Wide(address.c_str()).c_str());
  // Index 2 is three workers.
  SendMessageW(f.Control(Control::组合框1), CB_SETCURSEL, 2, 0);
  SendMessageW(f.window->Handle(), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(f.Control(Control::组合框1)));
  f.Key(f.Control(Control::编辑框2), VK_RETURN);
  // Enter starts the job at once: the button reads 停止 before any pumping.
  EXPECT_EQ(TextOf(f.Button()), Wide("停止"));

  bool shotWhileRunning = false;
  ASSERT_TRUE(f.PumpUntil(
      [&] {
        // The running shot is taken once, the first time 标签4 shows while pumping.
        if (shots && !shotWhileRunning && IsWindowVisible(f.Control(Control::标签4)))
          shotWhileRunning =
              SaveScreenshot(f.window->Handle(), std::string(shots) + "/win32-running.png");
        return f.Idle();
      },
      60000));
  // The result box shows the generated text of all 24 pages, the same text the model holds.
  EXPECT_EQ(TextOf(f.Control(Control::编辑框1)),
            FromGbk(sim::GeneratedDocumentText("gen24", 24, false)));
  EXPECT_FALSE(IsWindowVisible(f.Control(Control::标签4)));
  EXPECT_EQ(f.model.GetText(Control::编辑框1), sim::GeneratedDocumentText("gen24", 24, false));
  EXPECT_EQ(TextOf(f.Control(Control::编辑框2)), Wide(address.c_str()));
  // The address stays in its box, so 图形按钮1 stays shown.
  EXPECT_TRUE(IsWindowVisible(f.Control(Control::图形按钮1)));
  if (shots) {
    EXPECT_TRUE(shotWhileRunning);
    EXPECT_TRUE(SaveScreenshot(f.window->Handle(), std::string(shots) + "/win32-done.png"));
  }
}

}  // namespace
}  // namespace tessaly
