// The Win32 face of the window model: one fixed-size window of the system's
// own controls, mirroring the model's controls, whose handlers drive the job.
//
// Controls are touched only on the window's thread; the model's changes reach
// them through the windows' change queue.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The window model has a MessageBox of its own; this code calls MessageBoxW.
#undef MessageBox

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "model/change-queue.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "ui/message-box-gate.h"

namespace tessaly {

// Client area of the 709 x 600 outer window less a Windows frame, at 96 dpi.
inline constexpr int kWin32ClientWidth = 693;
inline constexpr int kWin32ClientHeight = 561;

// The scale (in dots per inch, 96 = one to one) at which a window whose outer
// size at a scale is `outerSize(scale)` fits into `workArea`: `dpi` when it
// fits there, else the largest smaller scale that fits (at least 48).
int FittingScale(int dpi, SIZE workArea, const std::function<SIZE(int scale)>& outerSize);

class Win32MainWindow {
 public:
  // Creates the window (hidden) and runs the created-handler: fills the
  // thread-count box and focuses the address box. The presenter must outlive
  // the window.
  Win32MainWindow(JobPresenter& presenter, HINSTANCE instance);
  ~Win32MainWindow();
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  HWND Handle() const { return window_; }
  HWND ControlHandle(Control control) const { return controls_[static_cast<std::size_t>(control)]; }

  // What closing the window does after the job's threads were told to end;
  // the program sets it to end the process at once. None by default.
  void SetCloseAction(std::function<void()> action) { closeAction_ = std::move(action); }

  // Fills the address box as typing it would.
  void SetAddress(const std::wstring& address);

  // Keys the window handles before the controls do (Enter, Esc, Ctrl+A, Tab);
  // true when the message was taken. The message loop asks first.
  bool PreTranslate(MSG& message);

  // The message box showing now for the job thread; nullptr when none.
  HWND OpenMessageBox() const;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  void InstallModelHooks();
  int Scaled(int pixels) const;
  // The scale for the monitor the window is on (or the primary one), and the
  // window's outer size at it.
  int ScaleForWorkArea(const RECT& workArea) const;
  void PlaceControl(Control control);

  void Apply(const ControlChange& change);
  void PlaceResultCaret();
  void OnCommand(HWND control, int notification);
  void DrawOwnerDrawn(const DRAWITEMSTRUCT& item);
  void FocusNextControl(HWND from, bool backwards);

  void OnClearClicked();
  void PressButtonIfCaption(std::string_view caption);

  JobPresenter& presenter_;
  WindowModel& model_;
  HWND window_ = nullptr;
  std::array<HWND, kControlCount> controls_{};
  HFONT font_ = nullptr;
  HFONT overlayFont_ = nullptr;
  HBRUSH whiteBrush_ = nullptr;
  HBRUSH greenBrush_ = nullptr;
  int dpi_ = 96;
  // What the layout and the fonts are drawn at: the dpi, lower when the
  // window would not fit the screen's work area at it.
  int scale_ = 96;
  std::function<void()> closeAction_;
  const std::thread::id windowThread_;
  int observerId_ = 0;

  ChangeQueue queue_;

  MessageBoxGate messageGate_;
};

}  // namespace tessaly
