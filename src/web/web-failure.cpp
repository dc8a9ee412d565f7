#include "web/web-failure.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

// Plain bytes: thread-local objects with destructors crash at the end of a
// std::thread in static MinGW builds. A reason is one short line.
constexpr std::size_t kMaxReason = 1024;
thread_local char lastFailure[kMaxReason];
thread_local std::size_t lastFailureLength = 0;

}  // namespace

std::string LastWebFailure() { return std::string(lastFailure, lastFailureLength); }

void SetLastWebFailure(std::string reason) {
  lastFailureLength = std::min(reason.size(), kMaxReason);
  std::memcpy(lastFailure, reason.data(), lastFailureLength);
}

}  // namespace tessaly
