#include "support/leftovers.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system-files.h"
#include "support/file-system.h"

namespace tessaly {

namespace {

constexpr int kRemovalAttempts = 50;
constexpr std::chrono::milliseconds kRemovalPause{20};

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
  // A page worker may still be writing its file into one: the system keeps
  // an open file (and so its folder), and a file made between the listing
  // and the folder's removal keeps the folder too. Such a write is over
  // within moments, so the removal is tried again a little later.
  for (const Text& path : paths) {
    const std::string systemPath = ToSystemPath(path);
    for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
      sys::RemoveFileOrFlatFolder(systemPath);
      if (!sys::IsDirectory(systemPath) && !sys::IsRegularFile(systemPath)) break;
      std::this_thread::sleep_for(kRemovalPause);
    }
  }
}

}  // namespace tessaly
