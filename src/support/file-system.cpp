#include "support/file-system.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/codepage.h"
#include "platform/system-files.h"

namespace tessaly {

namespace {

bool IsDirectory(const std::string& systemPath) { return sys::IsDirectory(systemPath); }

Text WithTrailingSeparator(Text path) {
  if (!EndsWith(path, kPathSeparator)) path += kPathSeparator;
  return path;
}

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

// The components between separators; empty ones (doubled separators) are
// skipped as the operating system skips them.
std::vector<Text> Components(std::string_view path) {
  std::vector<Text> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kPathSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + kPathSeparator.size();
  }
  return parts;
}

std::mutex& ProgramDirectoryLock() {
  static std::mutex lock;
  return lock;
}
Text& ProgramDirectoryOverride() {
  static Text directory;
  return directory;
}

}  // namespace

std::string ToSystemPath(const Text& path) { return path; }
Text FromSystemPath(std::string_view systemPath) { return Text(systemPath); }

Text NameForPath(const Text& gbkName) { return GbkToUtf8(gbkName); }
Text PathForDisplay(const Text& path) { return Utf8ToGbk(path); }

Text FitNameForPath(const Text& name, std::size_t room) {
  const std::size_t limit = sys::kMaxNameUnits > room ? sys::kMaxNameUnits - room : 0;
  if (sys::NameUnits(name) <= limit) return name;
  const std::size_t dot = name.rfind('.');
  Text extension = dot == Text::npos || dot == 0 ? Text() : name.substr(dot);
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

bool IsWritableDirectory(const Text& path) {
  return !path.empty() && sys::IsWritableDirectory(ToSystemPath(path));
}

Text DefaultOutputRoot() {
  const Text program = ProgramDirectory();
  if (IsWritableDirectory(program)) return program;
  Text downloads = FromSystemPath(sys::DownloadFolder());
  while (downloads.size() > 1 && EndsWith(downloads, kPathSeparator)) downloads.pop_back();
  if (downloads.empty() || !EnsureDirectory(downloads)) return {};
  return downloads;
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
  return !IsReservedDeviceName(std::string_view(name).substr(0, name.find('.')));
}

bool EnsureDirectory(const Text& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  const std::size_t root = sys::RootLength(path);
  const std::vector<Text> parts = Components(std::string_view(path).substr(root));
  Text current = path.substr(0, root);
  for (const Text& part : parts) {
    current += part;
    const std::string systemPath = ToSystemPath(current);
    if (!sys::MakeDirectory(systemPath)) {
      if (errno != EEXIST || !IsDirectory(systemPath)) return false;
    }
    current += kPathSeparator;
  }
  return IsDirectory(ToSystemPath(current.empty() ? Text(".") : current));
}

Text SpecialFolderPath(int kind) {
  return FromSystemPath(sys::SpecialFolder(kind == 0 ? 3 : kind));
}

Text TextAfterLast(std::string_view text, std::string_view separator) {
  if (separator.empty() || separator.size() > text.size()) return {};
  const std::size_t at = text.rfind(separator);
  if (at == std::string_view::npos) return {};
  return Text(text.substr(at + separator.size()));
}

Text TextBeforeFirst(std::string_view text, std::string_view separator) {
  if (separator.empty()) return {};
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {};
  return Text(text.substr(0, at));
}

// The drive-letter rule ("C:\..." naming a file) becomes: absolute, and the
// last component is a file name.
bool IsFullFilePath(const Text& path) {
  if (sys::RootLength(path) == 0 || EndsWith(path, kPathSeparator)) return false;
  const Text name = TextAfterLast(path, kPathSeparator);
  return !name.empty() && name != "." && name != "..";
}

bool RenameToFullPath(const Text& oldPath, const Text& newPath) {
  if (!IsFullFilePath(newPath)) return false;
  return sys::MoveFileNoReplace(ToSystemPath(oldPath), ToSystemPath(newPath));
}

bool FileExists(const Text& path) {
  return !path.empty() && sys::IsRegularFile(ToSystemPath(path));
}

bool DirectoryExists(const Text& path) { return !path.empty() && IsDirectory(ToSystemPath(path)); }

bool ReadWholeFile(const Text& path, Bytes& contents) {
  return sys::ReadWholeFile(ToSystemPath(path), contents);
}

Bytes ReadWholeFile(const Text& path) {
  Bytes contents;
  ReadWholeFile(path, contents);
  return contents;
}

bool WriteWholeFile(const Text& path, std::string_view contents) {
  return sys::WriteWholeFile(ToSystemPath(path), contents);
}

bool DeleteFile(const Text& path) { return sys::RemoveFile(ToSystemPath(path)); }

bool CopyFile(const Text& from, const Text& to, bool failIfExists) {
  if (failIfExists) return sys::CopyToNewFile(ToSystemPath(from), ToSystemPath(to));
  Bytes contents;
  return ReadWholeFile(from, contents) && WriteWholeFile(to, contents);
}

bool RemoveDirectory(const Text& path) {
  return !path.empty() && sys::RemoveEmptyDirectory(ToSystemPath(path));
}

Text ProgramDirectory() {
  {
    std::lock_guard<std::mutex> guard(ProgramDirectoryLock());
    if (!ProgramDirectoryOverride().empty()) return ProgramDirectoryOverride();
  }
  const std::string exe = sys::ExecutablePath();
  std::size_t slash = exe.size();
  while (slash > 0 && !sys::IsSeparator(exe[slash - 1])) --slash;
  if (slash == 0) return {};
  const std::size_t root = sys::RootLength(exe);
  return FromSystemPath(exe.substr(0, slash <= root ? root : slash - 1));
}

void SetProgramDirectory(const Text& directory) {
  Text cleaned = directory;
  while (cleaned.size() > 1 && EndsWith(cleaned, kPathSeparator)) {
    cleaned.resize(cleaned.size() - kPathSeparator.size());
  }
  std::lock_guard<std::mutex> guard(ProgramDirectoryLock());
  ProgramDirectoryOverride() = cleaned;
}

namespace {

std::mutex& LeftoverLock() {
  static std::mutex lock;
  return lock;
}
std::vector<Text>& Leftovers() {
  static std::vector<Text> paths;
  return paths;
}

}  // namespace

void RegisterLeftover(const Text& path) {
  if (path.empty()) return;
  std::lock_guard lock(LeftoverLock());
  Leftovers().push_back(path);
}

void ForgetLeftover(const Text& path) {
  std::lock_guard lock(LeftoverLock());
  auto& paths = Leftovers();
  for (auto at = paths.begin(); at != paths.end(); ++at) {
    if (*at == path) {
      paths.erase(at);
      return;
    }
  }
}

void RemoveLeftovers() {
  std::vector<Text> paths;
  {
    std::lock_guard lock(LeftoverLock());
    paths.swap(Leftovers());
  }
  // Only the flat, private folders the program made itself are registered.
  for (const Text& path : paths) sys::RemoveFileOrFlatFolder(ToSystemPath(path));
}

Text MakePrivateTempDirectory(const Text& prefix) {
  if (!prefix.empty() && !IsUsableName(prefix)) return {};
  const std::string made =
      sys::MakePrivateDirectory(ToSystemPath(SpecialFolderPath(11)), ToSystemPath(prefix));
  if (made.empty()) return {};
  return WithTrailingSeparator(FromSystemPath(made));
}

}  // namespace tessaly
