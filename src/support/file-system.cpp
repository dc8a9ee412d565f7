/*
 * Wraps the sys file calls for Text paths, which ToSystemPath and FromSystemPath pass on
 * unchanged. It adds making a folder with all its parents, string helpers that split at the
 * separator, a check of a full file path before a rename, and a private temporary folder.
 */
#include "support/file-system.h"

#include <cerrno>
#include <vector>

#include "platform/system-files.h"
#include "support/file-names.h"

namespace tessaly {

namespace {

bool IsDirectory(const std::string& systemPath) { return sys::IsDirectory(systemPath); }

Text WithTrailingSeparator(Text path) {
  if (!EndsWith(path, kPathSeparator)) path += kPathSeparator;
  return path;
}

// The components between separators; empty ones (doubled separators) are
// skipped as the operating system skips them.
std::vector<Text> Components(std::string_view path) {
  std::vector<Text> parts;
  std::size_t start = 0;
  // Using <= lets the text after the last separator form a part; start then steps past the end and
  // stops the loop, so "a//b/" gives "a" and "b".
  while (start <= path.size()) {
    // Both "/" and "\" split folders on Windows.
    std::size_t end = start;
    while (end < path.size() && !sys::IsSeparator(path[end])) ++end;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string ToSystemPath(const Text& path) { return path; }
Text FromSystemPath(std::string_view systemPath) { return Text(systemPath); }

bool IsWritableDirectory(const Text& path) {
  return !path.empty() && sys::IsWritableDirectory(ToSystemPath(path));
}

bool EnsureDirectory(const Text& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  // Built from the root one component at a time: "/x//y" has root "/" and makes "/x", then "/x/y".
  const std::size_t root = sys::RootLength(path);
  const std::vector<Text> parts = Components(std::string_view(path).substr(root));
  Text current = path.substr(0, root);
  for (const Text& part : parts) {
    current += part;
    const std::string systemPath = ToSystemPath(current);
    if (!sys::MakeDirectory(systemPath)) {
      // An entry already there is accepted only when it is a folder; a file of that name fails the
      // whole call.
      if (errno != EEXIST || !IsDirectory(systemPath)) return false;
    }
    current += kPathSeparator;
  }
  // When nothing was built, the current folder "." is checked instead.
  return IsDirectory(ToSystemPath(current.empty() ? Text(".") : current));
}

Text SpecialFolderPath(int kind) {
  // Kind 0 is asked for as kind 3.
  return FromSystemPath(sys::SpecialFolder(kind == 0 ? 3 : kind));
}

Text TextAfterLast(std::string_view text, std::string_view separator) {
  // Empty when the separator is empty, longer than the text or absent; "a/b/c" with "/" gives "c".
  if (separator.empty() || separator.size() > text.size()) return {};
  const std::size_t at = text.rfind(separator);
  if (at == std::string_view::npos) return {};
  return Text(text.substr(at + separator.size()));
}

Text TextBeforeFirst(std::string_view text, std::string_view separator) {
  // "a/b/c" with "/" gives "a"; a missing separator gives empty text, not the whole text.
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
  // The target must be absolute and end in a name; the move never replaces an existing file.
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
  // A failed read is not told apart from an empty file.
  ReadWholeFile(path, contents);
  return contents;
}

bool WriteWholeFile(const Text& path, std::string_view contents) {
  return sys::WriteWholeFile(ToSystemPath(path), contents);
}

bool DeleteFile(const Text& path) { return sys::RemoveFile(ToSystemPath(path)); }

bool CopyFile(const Text& from, const Text& to, bool failIfExists) {
  if (failIfExists) return sys::CopyToNewFile(ToSystemPath(from), ToSystemPath(to));
  // Without failIfExists the whole file is held in memory, and the target is created or truncated.
  Bytes contents;
  return ReadWholeFile(from, contents) && WriteWholeFile(to, contents);
}

bool RemoveDirectory(const Text& path) {
  return !path.empty() && sys::RemoveEmptyDirectory(ToSystemPath(path));
}

Text MakePrivateTempDirectory(const Text& prefix) {
  // An empty prefix is allowed; any other must be a name every platform accepts. The result ends
  // in the separator.
  if (!prefix.empty() && !IsUsableName(prefix)) return {};
  const std::string made =
      sys::MakePrivateDirectory(ToSystemPath(SpecialFolderPath(11)), ToSystemPath(prefix));
  if (made.empty()) return {};
  return WithTrailingSeparator(FromSystemPath(made));
}

}  // namespace tessaly
