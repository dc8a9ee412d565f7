// The controls of the main window as the window's control table lists them,
// with the properties a job reads and writes and the change an observer gets.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace tessaly {

enum class Control {
  标签1,
  外形框1,
  编辑框2,
  图形按钮1,
  按钮1,
  标签5,
  组合框1,
  选择框1,
  选择框2,
  选择框3,
  编辑框1,
  外形框2,
  标签2,
  标签4,
  标签3,
  标签6,
};
inline constexpr std::size_t kControlCount = 16;

enum class Property {
  Text,          // text or caption (GBK)
  AppendedText,  // a piece appended to Text: the change's text is the piece
  Visible,
  Enabled,
  Left,
  Top,
  Width,
  Height,
  Checked,
  Items,           // the whole item list was replaced
  SelectedIndex,   // zero-based, -1 for none
  SelectionStart,  // zero-based byte position of the caret
};

struct ComboItem {
  Text text;
  int value = 0;
  bool operator==(const ComboItem&) const = default;
};

struct ControlProperties {
  Text text;
  bool visible = true;
  bool enabled = true;
  int left = 0, top = 0, width = 0, height = 0;
  bool checked = false;
  std::vector<ComboItem> items;
  int selectedIndex = -1;
  int selectionStart = 0;
};

// One change as delivered to observers. `text` carries Text and AppendedText,
// `number` every integer and boolean property (0 or 1), `items` the Items list.
struct ControlChange {
  Control control;
  Property property;
  Text text;
  int number = 0;
  std::vector<ComboItem> items;
};

// In the order of the window's control table.
inline constexpr std::array<Control, kControlCount> kAllControls = {
    Control::标签1,   Control::外形框1, Control::编辑框2, Control::图形按钮1,
    Control::按钮1,   Control::标签5,   Control::组合框1, Control::选择框1,
    Control::选择框2, Control::选择框3, Control::编辑框1, Control::外形框2,
    Control::标签2,   Control::标签4,   Control::标签3,   Control::标签6,
};

// The control's name in UTF-8 ("编辑框1"), for Qt object names and messages.
std::string_view ControlName(Control control);

}  // namespace tessaly
