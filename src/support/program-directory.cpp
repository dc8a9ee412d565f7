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

Text DefaultOutputRoot() {
  const Text program = ProgramDirectory();
  if (IsWritableDirectory(program)) return program;
  Text downloads = FromSystemPath(sys::DownloadFolder());
  while (downloads.size() > 1 && EndsWith(downloads, kPathSeparator)) downloads.pop_back();
  if (downloads.empty() || !EnsureDirectory(downloads)) return {};
  return downloads;
}

}  // namespace tessaly
