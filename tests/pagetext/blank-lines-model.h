// Blank-line deletion written as the expression it stands for, through our
// regular-expression object: the model the direct scan is checked against.
#pragma once

#include <string_view>

#include "support/regex-object.h"
#include "support/text.h"

namespace tessaly {

inline Text DeleteBlankLinesByRegex(const Text& text) {
  std::string_view view(text);
  if (StartsWith(view, "\r\n")) view.remove_prefix(2);
  if (EndsWith(view, "\r\n")) view.remove_suffix(2);
  RegexObject regex;
  regex.Create("\\n\\s*\\r", Text(view));
  Text result = regex.Replace("");
  regex.Destroy();
  return result;
}

}  // namespace tessaly
