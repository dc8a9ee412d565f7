#include "support/leftovers.h"

#include <mutex>
#include <vector>

#include "platform/system-files.h"
#include "support/file-system.h"

namespace tessaly {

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

}  // namespace tessaly
