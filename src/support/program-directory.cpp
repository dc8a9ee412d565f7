/*
 * Gives the program's folder and the default output root chosen from it. A SetProgramDirectory
 * override sits in one function-local text, read and written only under one mutex.
 * DefaultOutputRoot hands ChooseOutputRoot a lambda, so the download folder is looked up and
 * created only when the program folder is not chosen.
 */
#include "support/program-directory.h"

#include <mutex>
#include <string>

#include "platform/system-files.h"
#include "support/file-system.h"

namespace tessaly {

namespace {

std::mutex& ProgramDirectoryLock() {
  static std::mutex lock;
  return lock;
}
Text& ProgramDirectoryOverride() {
  static Text directory;
  return directory;
}

}  // namespace

Text ProgramDirectory() {
  {
    std::lock_guard<std::mutex> guard(ProgramDirectoryLock());
    if (!ProgramDirectoryOverride().empty()) return ProgramDirectoryOverride();
  }
  const std::string exe = sys::ExecutablePath();
  std::size_t slash = exe.size();
  while (slash > 0 && !sys::IsSeparator(exe[slash - 1])) --slash;
  // No separator at all in the executable path gives an empty text.
  if (slash == 0) return {};
  const std::size_t root = sys::RootLength(exe);
  // Cutting at the last separator drops the file name: "/opt/app/tool" gives "/opt/app". When that
  // separator lies within the root, the root is kept whole, so a program directly under the root
  // gets the root and not an empty text.
  return FromSystemPath(exe.substr(0, slash <= root ? root : slash - 1));
}

void SetProgramDirectory(const Text& directory) {
  Text cleaned = directory;
  // Trailing separators go, but a one-character text is left, so "/" stays the root; an empty text
  // clears the override and restores the executable's folder.
  while (cleaned.size() > 1 && EndsWith(cleaned, kPathSeparator)) {
    cleaned.resize(cleaned.size() - kPathSeparator.size());
  }
  std::lock_guard<std::mutex> guard(ProgramDirectoryLock());
  ProgramDirectoryOverride() = cleaned;
}

bool IsInFolder(const Text& path, const Text& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  auto same = [](char a, char b) {
    if (sys::IsSeparator(a) && sys::IsSeparator(b)) return true;
    if (!sys::kPathsIgnoreCase) return a == b;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  };
  std::size_t length = folder.size();
  while (length > 1 && sys::IsSeparator(folder[length - 1])) --length;
  for (std::size_t i = 0; i < length; ++i) {
    if (!same(path[i], folder[i])) return false;
  }
  // The next byte must end the path or be a separator, so "/opt/apps" is not inside "/opt/app"; a
  // folder still ending in a separator matches whatever starts with it.
  return path.size() == length || sys::IsSeparator(path[length]) ||
         sys::IsSeparator(folder[length - 1]);
}

Text ChooseOutputRoot(const Text& program, bool writable, const std::vector<Text>& systemFolders,
                      const std::function<Text()>& downloads) {
  bool installed = false;
  // An empty entry never counts, as IsInFolder rejects an empty folder.
  for (const Text& folder : systemFolders) installed = installed || IsInFolder(program, folder);
  // An installed program's folder is no place for a user's files, even where
  // it can be written (a run as root or administrator).
  if (writable && !installed) return program;
  return downloads();
}

Text DefaultOutputRoot() {
  const Text program = ProgramDirectory();
  std::vector<Text> systemFolders;
  for (const std::string& folder : sys::SystemProgramFolders())
    systemFolders.push_back(FromSystemPath(folder));
  return ChooseOutputRoot(program, IsWritableDirectory(program), systemFolders, [] {
    Text downloads = FromSystemPath(sys::DownloadFolder());
    while (downloads.size() > 1 && EndsWith(downloads, kPathSeparator)) downloads.pop_back();
    // An empty or uncreatable download folder makes the whole result empty.
    if (downloads.empty() || !EnsureDirectory(downloads)) return Text();
    return downloads;
  });
}

}  // namespace tessaly
