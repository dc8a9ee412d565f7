/*
 * Checks and shapes file names: IsUsableName admits only valid GBK names that no platform refuses,
 * two calls convert between GBK and the path encoding, and FitNameForPath shortens a name,
 * counting with sys::NameUnits as the running system counts.
 */
#include "support/file-names.h"

#include <string_view>

#include "platform/codepage.h"
#include "platform/system-files.h"

namespace tessaly {

namespace {

bool IsReservedDeviceName(std::string_view base) {
  static constexpr std::string_view kPlain[] = {"con", "prn", "aux", "nul"};
  const Text lower = AsciiLowerText(base);
  for (std::string_view name : kPlain) {
    if (lower == name) return true;
  }
  // Only one digit after the three letters counts: "com1" is reserved, "com0" and "com10" are not.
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
    // A byte of 0x80 or more that IsLeadByte rejects, or a lead byte with nothing after it, makes
    // the text invalid.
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

Text FitNameForPath(const Text& name, std::size_t room) {
  // A room of 255 or more leaves a limit of 0; with room 5 the name may take 250 units.
  const std::size_t limit = sys::kMaxNameUnits > room ? sys::kMaxNameUnits - room : 0;
  if (sys::NameUnits(name) <= limit) return name;
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 starts no extension, so ".profile" is all stem.
  Text extension = dot == Text::npos || dot == 0 ? Text() : name.substr(dot);
  // An extension kept takes at most half the limit, so the stem keeps at least the other half and
  // the subtraction below cannot wrap.
  if (sys::NameUnits(extension) * 2 > limit) extension.clear();
  Text stem = name.substr(0, name.size() - extension.size());
  const std::size_t stemLimit = limit - sys::NameUnits(extension);
  // Backwards over continuation bytes, so a UTF-8 sequence goes whole.
  while (!stem.empty() && sys::NameUnits(stem) > stemLimit) {
    std::size_t cut = stem.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  // Windows drops a final dot or space, which would change the name.
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  return stem + extension;
}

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
  // Only the part before the first dot is compared, so "CON.txt" and "aux.tar.gz" are refused too.
  return !IsReservedDeviceName(std::string_view(name).substr(0, name.find('.')));
}

}  // namespace tessaly
