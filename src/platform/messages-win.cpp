// The static Windows build has no libintl: the compiled catalogue (the .mo
// file msgfmt makes) is read here, the same file the Linux build hands to
// gettext.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/messages.h"
#include "platform/system-files.h"

namespace tessaly {

namespace {

// Set only by OpenMessageCatalogue; while false, Translate returns its argument without looking at
// the catalogue.
bool g_chinese = false;
// Built at first use. Translate returns pointers into its strings, and entries are added only by
// ReadCatalogue.
std::unordered_map<std::string, std::string>& Catalogue() {
  static std::unordered_map<std::string, std::string> catalogue;
  return catalogue;
}

bool ChineseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = sys::EnvironmentPath(name);
    // The first variable that is set decides alone: LANG=zh_CN.UTF-8 gives Chinese, while LC_ALL=C
    // gives English even under a Chinese interface.
    if (!value.empty()) return value.rfind("zh", 0) == 0;
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
}

std::uint32_t Word(const std::string& file, std::size_t at, bool swapped) {
  std::uint32_t value = 0;
  std::memcpy(&value, file.data() + at, 4);
  // Reverses the bytes for a catalogue written in the other byte order: 0x11223344 becomes
  // 0x44332211.
  if (swapped)
    value = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
  return value;
}

// The pairs of a .mo file: magic, revision, count, the offsets of the tables
// of originals and translations, each entry a length and an offset.
void ReadCatalogue(const std::string& file) {
  // Shorter than the seven four-byte header words: ignored, so the catalogue stays empty.
  if (file.size() < 28) return;
  const std::uint32_t magic = Word(file, 0, false);
  // The magic read in host order shows the file's byte order; the reversed value means every later
  // word must be swapped.
  const bool swapped = magic == 0xDE120495u;
  if (!swapped && magic != 0x950412DEu) return;
  const std::uint32_t count = Word(file, 8, swapped);
  const std::uint32_t originals = Word(file, 12, swapped);
  const std::uint32_t translations = Word(file, 16, swapped);
  auto entry = [&](std::uint32_t table, std::uint32_t i, std::string& out) {
    // Each table entry takes 8 bytes, so entry 2 of a table at 28 starts at 44. Both the entry and
    // the text it names are bounds-checked.
    const std::size_t at = static_cast<std::size_t>(table) + 8u * i;
    if (at + 8 > file.size()) return false;
    const std::uint32_t length = Word(file, at, swapped), offset = Word(file, at + 4, swapped);
    if (static_cast<std::size_t>(offset) + length > file.size()) return false;
    out.assign(file, offset, length);
    return true;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string original, translation;
    // A bad entry ends the reading, and pairs read before it are kept.
    if (!entry(originals, i, original) || !entry(translations, i, translation)) return;
    // The empty original, gettext's metadata entry, is skipped. emplace keeps the first
    // translation of a repeated original.
    if (!original.empty()) Catalogue().emplace(std::move(original), std::move(translation));
  }
}

}  // namespace

void OpenMessageCatalogue(const char* domain) {
  g_chinese = ChineseLocale();
  if (!g_chinese) return;
  // Only a zh_CN catalogue is looked for, whatever Chinese variant the locale names.
  std::string folder = sys::EnvironmentPath("TESSALY_LOCALE_DIR");
  if (folder.empty()) {
    const std::string program = sys::ExecutablePath();
    const std::size_t slash = program.find_last_of("\\/");
    if (slash != std::string::npos) folder = program.substr(0, slash) + "\\locale";
  }
  std::string file;
  // A missing file leaves the catalogue empty, so messages stay English even though
  // ChineseMessages reports true.
  if (sys::ReadWholeFile(folder + "\\zh_CN\\LC_MESSAGES\\" + domain + ".mo", file))
    ReadCatalogue(file);
}

bool ChineseMessages() { return g_chinese; }

const char* Translate(const char* english) {
  if (!g_chinese) return english;
  const auto found = Catalogue().find(english);
  // A message that is missing or has an empty translation comes back unchanged.
  return found == Catalogue().end() || found->second.empty() ? english : found->second.c_str();
}

}  // namespace tessaly
