#include "support/file-names.h"

#include <string_view>

#include "platform/codepage.h"

namespace tessaly {

namespace {

bool IsReservedDeviceName(std::string_view base) {
  static constexpr std::string_view kPlain[] = {"con", "prn", "aux", "nul"};
  const Text lower = AsciiLowerText(base);
  for (std::string_view name : kPlain) {
    if (lower == name) return true;
  }
  if (lower.size() == 4 && (StartsWith(lower, "com") || StartsWith(lower, "lpt"))) {
    return lower[3] >= '1' && lower[3] <= '9';
  }
  return false;
}

bool IsValidGbk(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (!IsLeadByte(c) || i + 1 >= text.size()) return false;
    const auto t = static_cast<unsigned char>(text[i + 1]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
    i += 2;
  }
  return true;
}

}  // namespace

Text NameForPath(const Text& gbkName) { return GbkToUtf8(gbkName); }
Text PathForDisplay(const Text& path) { return Utf8ToGbk(path); }

bool IsUsableName(const Text& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!IsValidGbk(name)) return false;
  static constexpr std::string_view kRefused = "<>:\"/\\|?*";
  for (std::size_t i = 0; i < name.size(); i += CharWidthAt(name, i)) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || kRefused.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  // A trailing byte of a double-byte character is never 0x20 or 0x2E.
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsReservedDeviceName(std::string_view(name).substr(0, name.find('.')));
}

}  // namespace tessaly
