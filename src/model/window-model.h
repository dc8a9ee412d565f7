// The window as data: every control of the main window with the properties the
// presenter writes from the job's events and the handlers read. The Qt and the
// Win32 window are observers of it.
//
// Thread safety: every read and write may come from any thread. A change is
// delivered to the observers synchronously on the thread that made it, before
// the setter returns; changes are delivered one at a time (never two observer
// calls at once), so the order an observer sees is the order the state changed,
// and in particular each thread's own order. An observer may read the model,
// and may change it from inside its callback (that change is delivered nested).
// Observers must not block on another thread that changes the model.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "model/controls.h"
#include "support/text.h"

namespace tessaly {

class WindowModel {
 public:
  using Observer = std::function<void(const ControlChange&)>;
  // Shows the box and returns when the user has answered it. `stillWanted`
  // is asked right before the box appears, on the thread that shows it: a
  // box whose moment has passed (its job was stopped) is not shown at all.
  using StillWanted = std::function<bool()>;
  using MessageBoxHandler =
      std::function<void(const Text& text, const Text& title, const StillWanted& stillWanted)>;
  using PendingEventsHook = std::function<void()>;
  using OpenHook = std::function<void(const Text& path)>;

  // Every control as the window's control table gives it at start-up.
  WindowModel();
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  ControlProperties Properties(Control control) const;
  Text GetText(Control control) const;
  bool IsVisible(Control control) const;
  bool IsEnabled(Control control) const;
  int Left(Control control) const;
  int Top(Control control) const;
  int Width(Control control) const;
  int Height(Control control) const;
  bool IsChecked(Control control) const;
  std::vector<ComboItem> Items(Control control) const;
  int SelectedIndex(Control control) const;
  // The item value of the selected item; 0 when nothing is selected.
  int SelectedItemValue(Control control) const;
  int SelectionStart(Control control) const;

  // Setters deliver a change only when the value actually changes.
  void SetText(Control control, const Text& text);
  void AppendText(Control control, const Text& piece);  // nothing for an empty piece
  void SetVisible(Control control, bool visible);
  void SetEnabled(Control control, bool enabled);
  void SetLeft(Control control, int left);
  void SetTop(Control control, int top);
  void SetWidth(Control control, int width);
  void SetHeight(Control control, int height);
  // Left, top, width, height, delivered in that order.
  void Move(Control control, int left, int top, int width, int height);
  void SetChecked(Control control, bool checked);
  void SetItems(Control control, std::vector<ComboItem> items);
  void SetSelectedIndex(Control control, int index);
  void SetSelectionStart(Control control, int start);

  // The created-handler's filling of the thread-count box: "线程数：1" .. "线程数：20"
  // with item values 1..20, the fifth (index 4) selected.
  void FillThreadCountBox();

  // Returns an id for RemoveObserver.
  int AddObserver(Observer observer);
  void RemoveObserver(int id);

  // Blocks the caller until the handler returns; returns at once when no
  // handler is installed.
  void SetMessageBoxHandler(MessageBoxHandler handler);
  void MessageBox(const Text& text, const Text& title, const StillWanted& stillWanted = {});

  // Lets the front end handle its pending events; a no-op by default.
  void SetPendingEventsHook(PendingEventsHook hook);
  void ProcessPendingEvents();

  // Opens a folder or file for the user. By default the desktop's opener is
  // started (platform/desktop.h) and not waited for.
  void SetOpenHook(OpenHook hook);
  void OpenInShell(const Text& path);

 private:
  template <typename Update>
  void Change(Control control, Property property, Update&& update);
  void Deliver(const ControlChange& change);

  mutable std::mutex stateMutex_;
  std::array<ControlProperties, kControlCount> controls_;

  // Held from a state change through its delivery, so deliveries never overlap
  // and follow the order of the state changes.
  std::recursive_mutex deliveryMutex_;
  std::mutex observerMutex_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserverId_ = 1;

  std::mutex hookMutex_;
  MessageBoxHandler messageBoxHandler_;
  PendingEventsHook pendingEventsHook_;
  OpenHook openHook_;
};

}  // namespace tessaly
