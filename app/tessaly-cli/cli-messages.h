// The command's own messages, written in English and shown in the user's
// language (po/ holds the catalogues).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/messages.h"

// The gettext keyword: xgettext -k_ finds the messages.
#define _(english) ::tessaly::Translate(english)

namespace tessaly::cli {

// `pattern` with {1}, {2}, ... replaced by the values in order, so that a
// translation may put them where its language wants them.
inline std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '{' && at + 2 < pattern.size() && pattern[at + 2] == '}' &&
        pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(pattern[at + 1] - '1');
      if (index < values.size()) {
        out += *(values.begin() + index);
        at += 2;
        continue;
      }
    }
    out += pattern[at];
  }
  return out;
}

}  // namespace tessaly::cli
