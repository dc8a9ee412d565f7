/*
 * Maps each main-window control to its UTF-8 name.
 */
#include "model/controls.h"

namespace tessaly {

// Every enumerator has a case here, so a new control needs one as well. A value outside the enum
// reaches the final return and gets an empty name.
std::string_view ControlName(Control control) {
  switch (control) {
    case Control::标签1:
      return "标签1";
    case Control::外形框1:
      return "外形框1";
    case Control::编辑框2:
      return "编辑框2";
    case Control::图形按钮1:
      return "图形按钮1";
    case Control::按钮1:
      return "按钮1";
    case Control::标签5:
      return "标签5";
    case Control::组合框1:
      return "组合框1";
    case Control::选择框1:
      return "选择框1";
    case Control::选择框2:
      return "选择框2";
    case Control::选择框3:
      return "选择框3";
    case Control::编辑框1:
      return "编辑框1";
    case Control::外形框2:
      return "外形框2";
    case Control::标签2:
      return "标签2";
    case Control::标签4:
      return "标签4";
    case Control::标签3:
      return "标签3";
    case Control::标签6:
      return "标签6";
  }
  return "";
}

}  // namespace tessaly
