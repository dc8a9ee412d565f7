/*
 * Exercises the model that holds every window control's properties and tells observers about
 * changes. It checks that each control starts as the layout table below says and that the
 * thread-count box fills as expected. Observers registered with AddObserver receive one
 * ControlChange per property that really changed, carrying the new text or number. It also checks
 * ordering and non-overlap when several threads write, reading the model from inside a delivery,
 * observer removal, the blocking message box and the pending-events and open hooks.
 */
#include "model/window-model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/codepage.h"

namespace tessaly {
namespace {

// One row of the layout. name must equal ControlName, and text is written in UTF-8 but compared
// after conversion to GBK.
struct InitialControl {
  Control control;
  const char* name;
  int left, top, width, height;
  const char* text;  // UTF-8
  bool visible;
  bool checked;
};

// The window's control table.
const InitialControl kInitial[] = {
    {Control::标签1, "标签1", 16, 32, 80, 24, "文库地址：", true, false},
    {Control::外形框1, "外形框1", 104, 29, 496, 30, "", true, false},
    {Control::编辑框2, "编辑框2", 112, 30, 456, 28, "", true, false},
    {Control::图形按钮1, "图形按钮1", 579, 38, 12, 12, "", false, false},
    {Control::按钮1, "按钮1", 608, 29, 80, 30, "提取", true, false},
    {Control::标签5, "标签5", 16, 75, 80, 24, "相关设置：", true, false},
    {Control::组合框1, "组合框1", 104, 72, 128, 28, "", true, false},
    {Control::选择框1, "选择框1", 256, 80, 112, 24, "删除空行", true, true},
    {Control::选择框2, "选择框2", 376, 80, 184, 24, "删除每行首尾的空格", true, false},
    {Control::选择框3, "选择框3", 576, 80, 112, 24, "提取图片", true, false},
    {Control::编辑框1, "编辑框1", 16, 120, 672, 424, "爱生活，爱Kivo", true, false},
    {Control::外形框2, "外形框2", 16, 543, 672, 10, "", true, false},
    {Control::标签2, "标签2", 17, 544, 670, 8, "", true, false},
    {Control::标签4, "标签4", 144, 176, 80, 24, "标签", false, false},
    {Control::标签3, "标签3", 264, 168, 80, 40, "标签", false, false},
    {Control::标签6, "标签6", 8, 8, 80, 24, "标签", false, false},
};

TEST(WindowModel, StartsAsTheControlTableSays) {
  WindowModel model;
  // kInitial must list the controls in kAllControls' order, which is checked index by index below.
  ASSERT_EQ(std::size(kInitial), kAllControls.size());
  for (std::size_t i = 0; i < std::size(kInitial); ++i) {
    const InitialControl& row = kInitial[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kAllControls[i], row.control);
    EXPECT_EQ(ControlName(row.control), row.name);
    const ControlProperties p = model.Properties(row.control);
    EXPECT_EQ(p.left, row.left);
    EXPECT_EQ(p.top, row.top);
    EXPECT_EQ(p.width, row.width);
    EXPECT_EQ(p.height, row.height);
    EXPECT_EQ(p.text, Utf8ToGbk(row.text));
    EXPECT_EQ(p.visible, row.visible);
    EXPECT_EQ(p.checked, row.checked);
    // Every control starts enabled and with no list items, whatever its kind.
    EXPECT_TRUE(p.enabled);
    EXPECT_TRUE(p.items.empty());
  }
  // Before FillThreadCountBox the box has no items, and the selected value reads 0.
  EXPECT_EQ(model.SelectedItemValue(Control::组合框1), 0);
}

// Filling adds items 线程数：1 to 线程数：20, with value n at index n - 1, and selects index 4, whose
// value is 5. The observer sees exactly two changes, first Items and then SelectedIndex.
TEST(WindowModel, CreatedHandlerFillsTwentyThreadCountsAndSelectsFive) {
  WindowModel model;
  std::vector<ControlChange> changes;
  model.AddObserver([&](const ControlChange& change) { changes.push_back(change); });
  model.FillThreadCountBox();
  const auto items = model.Items(Control::组合框1);
  ASSERT_EQ(items.size(), 20u);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(items[n - 1].text, Utf8ToGbk("线程数：" + std::to_string(n)));
    EXPECT_EQ(items[n - 1].value, n);
  }
  EXPECT_EQ(model.SelectedIndex(Control::组合框1), 4);
  EXPECT_EQ(model.SelectedItemValue(Control::组合框1), 5);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].property, Property::Items);
  EXPECT_EQ(changes[0].items, items);
  EXPECT_EQ(changes[1].property, Property::SelectedIndex);
  EXPECT_EQ(changes[1].number, 4);
}

TEST(WindowModel, DeliversOnlyRealChangesWithTheirValues) {
  WindowModel model;
  std::vector<ControlChange> changes;
  model.AddObserver([&](const ControlChange& change) { changes.push_back(change); });
  // Writing a value a control already has sends no change. The button's text is already 提取 and 标签4
  // starts hidden.
  model.SetText(Control::按钮1, Utf8ToGbk("提取"));  // unchanged
  model.SetVisible(Control::标签4, false);           // unchanged
  // 编辑框1 starts with a non-empty text, so setting "" is a real change.
  model.SetText(Control::编辑框1, "");
  model.AppendText(Control::编辑框1, "ab");
  // Appending nothing is not a change and sends nothing.
  model.AppendText(Control::编辑框1, "");
  model.AppendText(Control::编辑框1, "cd");
  // 标签6 starts at 8, 8, 80, 24, so all four values differ, and Move sends four separate changes in
  // the order Left, Top, Width, Height.
  model.Move(Control::标签6, 16, 120, 672, 434);
  // 选择框1 starts checked, so this sends one Checked change with number 0.
  model.SetChecked(Control::选择框1, false);
  EXPECT_EQ(model.GetText(Control::编辑框1), "abcd");

  struct Expected {
    Property property;
    std::string text;
    int number;
  };
  const Expected expected[] = {
      {Property::Text, "", 0},           {Property::AppendedText, "ab", 0},
      {Property::AppendedText, "cd", 0}, {Property::Left, "", 16},
      {Property::Top, "", 120},          {Property::Width, "", 672},
      {Property::Height, "", 434},       {Property::Checked, "", 0},
  };
  ASSERT_EQ(changes.size(), std::size(expected));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i].property, expected[i].property);
    EXPECT_EQ(changes[i].text, expected[i].text);
    EXPECT_EQ(changes[i].number, expected[i].number);
  }
}

// Four threads each set one control's width from 1 to 2000. Each control's changes must arrive
// complete and in order. The concurrent counter, whose peak is kept in worst, shows whether two
// deliveries were ever running at once.
TEST(WindowModel, EachThreadsChangesArriveInItsOwnOrder) {
  WindowModel model;
  std::mutex mutex;
  std::map<Control, std::vector<int>> seen;
  std::atomic<int> concurrent{0}, worst{0};
  model.AddObserver([&](const ControlChange& change) {
    int now = ++concurrent;
    worst = std::max(worst.load(), now);
    {
      std::lock_guard lock(mutex);
      seen[change.control].push_back(change.number);
    }
    --concurrent;
  });
  // Each control has a single writer, so its sequence of widths has one correct order.
  const Control controls[] = {Control::标签2, Control::标签3, Control::标签4, Control::标签6};
  std::vector<std::thread> threads;
  for (Control control : controls) {
    threads.emplace_back([&model, control] {
      for (int width = 1; width <= 2000; ++width) model.SetWidth(control, width);
    });
  }
  for (auto& thread : threads) thread.join();
  for (Control control : controls) {
    const auto& widths = seen[control];
    ASSERT_EQ(widths.size(), 2000u) << ControlName(control);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(widths[i], i + 1) << ControlName(control);
  }
  // A peak of 1 means deliveries from different threads were serialized.
  EXPECT_EQ(worst.load(), 1) << "two deliveries overlapped";
}

TEST(WindowModel, ObserverMayReadTheModelDuringADelivery) {
  WindowModel model;
  std::vector<int> widthsRead;
  model.AddObserver(
      [&](const ControlChange&) { widthsRead.push_back(model.Width(Control::标签2)); });
  model.SetWidth(Control::标签2, 10);
  model.SetWidth(Control::标签2, 20);
  // Each read already sees the width just set, 10 and then 20, so the new value is stored before
  // observers run.
  EXPECT_EQ(widthsRead, (std::vector<int>{10, 20}));
}

TEST(WindowModel, RemovedObserverHearsNothingMore) {
  WindowModel model;
  int calls = 0;
  // The id returned by AddObserver is what RemoveObserver takes.
  const int id = model.AddObserver([&](const ControlChange&) { ++calls; });
  model.SetWidth(Control::标签2, 1);
  model.RemoveObserver(id);
  model.SetWidth(Control::标签2, 2);
  EXPECT_EQ(calls, 1);
}

TEST(WindowModel, MessageBoxBlocksItsCallerUntilAnswered) {
  WindowModel model;
  // With no handler installed, MessageBox returns without waiting.
  model.MessageBox("no handler", "returns at once");  // nothing installed: no wait

  std::mutex mutex;
  std::condition_variable answered;
  bool answer = false;
  Text shownText, shownTitle;
  model.SetMessageBoxHandler(
      [&](const Text& text, const Text& title, const WindowModel::StillWanted&) {
        std::unique_lock lock(mutex);
        shownText = text;
        shownTitle = title;
        // The predicate guards against spurious wake-ups and against a notify that comes before
        // the wait starts.
        answered.wait(lock, [&] { return answer; });
      });
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    model.MessageBox("t", "T");
    returned = true;
  });
  // After 100 ms the caller must still be inside MessageBox, because the handler has not been
  // answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(shownText, "t");
    EXPECT_EQ(shownTitle, "T");
    // The answer is set under the mutex, and only then notified, so the waiting handler cannot
    // miss it.
    answer = true;
  }
  answered.notify_all();
  caller.join();
  EXPECT_TRUE(returned.load());
}

TEST(WindowModel, PendingEventsAndOpenHooks) {
  WindowModel model;
  // ProcessPendingEvents with no hook installed does nothing.
  model.ProcessPendingEvents();  // default: nothing, no crash
  int pending = 0;
  model.SetPendingEventsHook([&] { ++pending; });
  model.ProcessPendingEvents();
  model.ProcessPendingEvents();
  EXPECT_EQ(pending, 2);
  std::vector<Text> opened;
  model.SetOpenHook([&](const Text& path) { opened.push_back(path); });
  model.OpenInShell("/x/y");
  // OpenInShell passes the path to the open hook unchanged.
  EXPECT_EQ(opened, (std::vector<Text>{"/x/y"}));
}

}  // namespace
}  // namespace tessaly
