/*
 * Keeps each control's properties in a fixed array indexed by the Control enum, guarded by
 * stateMutex_, and tells observers about every real change. Reads copy one field, or the whole
 * record, while holding that lock. Every setter goes through Change, which holds the recursive
 * deliveryMutex_ from the state update through the delivery, so observers get changes one at a
 * time and in state order. Move and FillThreadCountBox hold that lock across several setters, so
 * another thread's change cannot fall between theirs. The message-box, pending-events and open
 * hooks are copied out under hookMutex_ and then called without any lock held.
 */
#include "model/window-model.h"

#include "platform/desktop.h"

namespace tessaly {

namespace model_detail {

// A control's slot in controls_ is its enum's numeric value.
std::size_t Index(Control control) { return static_cast<std::size_t>(control); }

// Fields not set here, such as enabled, items and selectedIndex, keep ControlProperties' defaults.
ControlProperties Make(int left, int top, int width, int height, Text text, bool visible = true,
                       bool checked = false) {
  ControlProperties p;
  p.left = left;
  p.top = top;
  p.width = width;
  p.height = height;
  p.text = std::move(text);
  p.visible = visible;
  p.checked = checked;
  return p;
}

}  // namespace model_detail

// Controls not assigned below keep default-constructed properties.
WindowModel::WindowModel() {
  using model_detail::Index;
  using model_detail::Make;
  auto& c = controls_;
  c[Index(Control::标签1)] =
      Make(16, 32, 80, 24, "\xCE\xC4\xBF\xE2\xB5\xD8\xD6\xB7\xA3\xBA");  // 文库地址：
  c[Index(Control::外形框1)] = Make(104, 29, 496, 30, "");
  c[Index(Control::编辑框2)] = Make(112, 30, 456, 28, "");
  // Created hidden: the sixth argument is visible.
  c[Index(Control::图形按钮1)] = Make(579, 38, 12, 12, "", false);
  c[Index(Control::按钮1)] = Make(608, 29, 80, 30, "\xCC\xE1\xC8\xA1");  // 提取
  c[Index(Control::标签5)] =
      Make(16, 75, 80, 24, "\xCF\xE0\xB9\xD8\xC9\xE8\xD6\xC3\xA3\xBA");  // 相关设置：
  c[Index(Control::组合框1)] = Make(104, 72, 128, 28, "");
  // The only control that starts checked: the seventh argument is checked.
  c[Index(Control::选择框1)] = Make(256, 80, 112, 24, "\xC9\xBE\xB3\xFD\xBF\xD5\xD0\xD0", true,
                                    true);  // 删除空行
  c[Index(Control::选择框2)] = Make(376, 80, 184, 24,
                                    "\xC9\xBE\xB3\xFD\xC3\xBF\xD0\xD0\xCA\xD7\xCE\xB2\xB5\xC4\xBF"
                                    "\xD5\xB8\xF1");  // 删除每行首尾的空格
  c[Index(Control::选择框3)] =
      Make(576, 80, 112, 24, "\xCC\xE1\xC8\xA1\xCD\xBC\xC6\xAC");  // 提取图片
  c[Index(Control::编辑框1)] =
      Make(16, 120, 672, 424, "\xB0\xAE\xC9\xFA\xBB\xEE\xA3\xAC\xB0\xAEKivo");  // 爱生活，爱Kivo
  c[Index(Control::外形框2)] = Make(16, 543, 672, 10, "");
  c[Index(Control::标签2)] = Make(17, 544, 670, 8, "");
  c[Index(Control::标签4)] = Make(144, 176, 80, 24, "\xB1\xEA\xC7\xA9", false);  // 标签
  c[Index(Control::标签3)] = Make(264, 168, 80, 40, "\xB1\xEA\xC7\xA9", false);  // 标签
  c[Index(Control::标签6)] = Make(8, 8, 80, 24, "\xB1\xEA\xC7\xA9", false);      // 标签
}

// Copies the whole record under one lock, so all of its fields come from the same moment.
ControlProperties WindowModel::Properties(Control control) const {
  std::lock_guard lock(stateMutex_);
  return controls_[model_detail::Index(control)];
}

namespace model_detail {

// Applies get to the control's record while stateMutex_ is held and returns the result by value,
// so nothing refers into controls_ after the lock is released.
template <typename Controls, typename Get>
auto ReadLocked(std::mutex& mutex, const Controls& controls, Control control, Get get) {
  std::lock_guard lock(mutex);
  return get(controls[Index(control)]);
}

}  // namespace model_detail

// Inside each getter, `control`, stateMutex_ and controls_ are the enclosing member's; the
// capture-less lambda reads only p.
#define TESSALY_READ(expr)                                         \
  return model_detail::ReadLocked(stateMutex_, controls_, control, \
                                  [](const ControlProperties& p) { return expr; })

Text WindowModel::GetText(Control control) const { TESSALY_READ(p.text); }
bool WindowModel::IsVisible(Control control) const { TESSALY_READ(p.visible); }
bool WindowModel::IsEnabled(Control control) const { TESSALY_READ(p.enabled); }
int WindowModel::Left(Control control) const { TESSALY_READ(p.left); }
int WindowModel::Top(Control control) const { TESSALY_READ(p.top); }
int WindowModel::Width(Control control) const { TESSALY_READ(p.width); }
int WindowModel::Height(Control control) const { TESSALY_READ(p.height); }
bool WindowModel::IsChecked(Control control) const { TESSALY_READ(p.checked); }
std::vector<ComboItem> WindowModel::Items(Control control) const { TESSALY_READ(p.items); }
int WindowModel::SelectedIndex(Control control) const { TESSALY_READ(p.selectedIndex); }
int WindowModel::SelectionStart(Control control) const { TESSALY_READ(p.selectionStart); }
// After FillThreadCountBox the index is 4 and the items hold 20 entries, so the value is 5; a
// negative or too-large index gives 0.
int WindowModel::SelectedItemValue(Control control) const {
  TESSALY_READ((p.selectedIndex >= 0 && static_cast<std::size_t>(p.selectedIndex) < p.items.size())
                   ? p.items[static_cast<std::size_t>(p.selectedIndex)].value
                   : 0);
}

#undef TESSALY_READ

// `update` changes the properties and fills the change; it returns false when
// nothing changed, and then nothing is delivered.
template <typename Update>
void WindowModel::Change(Control control, Property property, Update&& update) {
  // The delivery lock is always taken before stateMutex_ and observerMutex_. Because it is
  // recursive, an observer on this thread can make a nested change without deadlocking.
  std::lock_guard delivery(deliveryMutex_);
  // The change starts empty, with a number of 0; each update fills only the field its property
  // uses.
  ControlChange change{control, property, {}, 0, {}};
  {
    std::lock_guard lock(stateMutex_);
    // stateMutex_ is released before Deliver because it is not recursive, and observers may read
    // the model.
    if (!update(controls_[model_detail::Index(control)], change)) return;
  }
  Deliver(change);
}

void WindowModel::Deliver(const ControlChange& change) {
  // The observer list is copied under observerMutex_ and the observers are called without it, so
  // an observer may add or remove observers. One added during a delivery is not called for that
  // change.
  std::vector<Observer> observers;
  {
    std::lock_guard lock(observerMutex_);
    for (const auto& entry : observers_) observers.push_back(entry.second);
  }
  for (const auto& observer : observers) observer(change);
}

void WindowModel::SetText(Control control, const Text& text) {
  Change(control, Property::Text, [&](ControlProperties& p, ControlChange& c) {
    if (p.text == text) return false;
    p.text = text;
    c.text = text;
    return true;
  });
}

// Only the piece is delivered, not the whole text. For example, "ab" plus "cd" leaves "abcd" in
// the model and "cd" in the change.
void WindowModel::AppendText(Control control, const Text& piece) {
  Change(control, Property::AppendedText, [&](ControlProperties& p, ControlChange& c) {
    if (piece.empty()) return false;
    p.text += piece;
    c.text = piece;
    return true;
  });
}

namespace model_detail {

// Builds the update for one member pointer; the change carries the new value as an int, so a bool
// becomes 0 or 1.
template <typename T>
auto SetNumber(T ControlProperties::*field, T value) {
  return [field, value](ControlProperties& p, ControlChange& c) {
    if (p.*field == value) return false;
    p.*field = value;
    c.number = static_cast<int>(value);
    return true;
  };
}

}  // namespace model_detail

void WindowModel::SetVisible(Control control, bool visible) {
  Change(control, Property::Visible, model_detail::SetNumber(&ControlProperties::visible, visible));
}
void WindowModel::SetEnabled(Control control, bool enabled) {
  Change(control, Property::Enabled, model_detail::SetNumber(&ControlProperties::enabled, enabled));
}
void WindowModel::SetLeft(Control control, int left) {
  Change(control, Property::Left, model_detail::SetNumber(&ControlProperties::left, left));
}
void WindowModel::SetTop(Control control, int top) {
  Change(control, Property::Top, model_detail::SetNumber(&ControlProperties::top, top));
}
void WindowModel::SetWidth(Control control, int width) {
  Change(control, Property::Width, model_detail::SetNumber(&ControlProperties::width, width));
}
void WindowModel::SetHeight(Control control, int height) {
  Change(control, Property::Height, model_detail::SetNumber(&ControlProperties::height, height));
}
// Unchanged values deliver nothing, so a move that changes only left delivers one change. The held
// lock keeps the up to four deliveries adjacent.
void WindowModel::Move(Control control, int left, int top, int width, int height) {
  std::lock_guard delivery(deliveryMutex_);
  SetLeft(control, left);
  SetTop(control, top);
  SetWidth(control, width);
  SetHeight(control, height);
}
void WindowModel::SetChecked(Control control, bool checked) {
  Change(control, Property::Checked, model_detail::SetNumber(&ControlProperties::checked, checked));
}
void WindowModel::SetSelectedIndex(Control control, int index) {
  Change(control, Property::SelectedIndex,
         model_detail::SetNumber(&ControlProperties::selectedIndex, index));
}
void WindowModel::SetSelectionStart(Control control, int start) {
  Change(control, Property::SelectionStart,
         model_detail::SetNumber(&ControlProperties::selectionStart, start));
}

// Copies the items into the state and moves the parameter into the change; an equal list delivers
// nothing.
void WindowModel::SetItems(Control control, std::vector<ComboItem> items) {
  Change(control, Property::Items, [&](ControlProperties& p, ControlChange& c) {
    if (p.items == items) return false;
    p.items = items;
    c.items = std::move(items);
    return true;
  });
}

// Items run from n = 1 to 20 with value n; index 4 holds value 5. If the index is already 4, only
// the items change is delivered.
void WindowModel::FillThreadCountBox() {
  std::vector<ComboItem> items;
  for (int n = 1; n <= 20; ++n) {
    items.push_back({"\xCF\xDF\xB3\xCC\xCA\xFD\xA3\xBA" + IntegerToText(n), n});  // 线程数：
  }
  std::lock_guard delivery(deliveryMutex_);
  SetItems(Control::组合框1, std::move(items));
  SetSelectedIndex(Control::组合框1, 4);
}

// Ids start at 1 and increase with each call.
int WindowModel::AddObserver(Observer observer) {
  std::lock_guard lock(observerMutex_);
  int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void WindowModel::RemoveObserver(int id) {
  // Waits out a delivery in progress on another thread, so the observer is not
  // called after this returns (unless from a nested change on this thread).
  std::lock_guard delivery(deliveryMutex_);
  std::lock_guard lock(observerMutex_);
  // An unknown id removes nothing.
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void WindowModel::SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(hookMutex_);
  messageBoxHandler_ = std::move(handler);
}

// The handler is copied and called without hookMutex_, so it may block or install hooks. An empty
// stillWanted is replaced with one that returns true, so the handler always gets something it can
// call.
void WindowModel::MessageBox(const Text& text, const Text& title, const StillWanted& stillWanted) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(hookMutex_);
    handler = messageBoxHandler_;
  }
  const StillWanted always = [] { return true; };
  if (handler) handler(text, title, stillWanted ? stillWanted : always);
}

void WindowModel::SetPendingEventsHook(PendingEventsHook hook) {
  std::lock_guard lock(hookMutex_);
  pendingEventsHook_ = std::move(hook);
}

// As with MessageBox, the hook is copied under the lock and run unlocked.
void WindowModel::ProcessPendingEvents() {
  PendingEventsHook hook;
  {
    std::lock_guard lock(hookMutex_);
    hook = pendingEventsHook_;
  }
  if (hook) hook();
}

void WindowModel::SetOpenHook(OpenHook hook) {
  std::lock_guard lock(hookMutex_);
  openHook_ = std::move(hook);
}

// Whether a hook is installed is read under the same lock as the copy; without one, the desktop
// opener is used.
void WindowModel::OpenInShell(const Text& path) {
  OpenHook hook;
  bool installed;
  {
    std::lock_guard lock(hookMutex_);
    hook = openHook_;
    installed = static_cast<bool>(openHook_);
  }
  if (installed) {
    hook(path);
  } else {
    OpenWithDesktop(path);
  }
}

}  // namespace tessaly
