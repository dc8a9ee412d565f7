#include "web/cancel-token.h"

#include <utility>

namespace tessaly {

namespace {
// A plain pointer to the innermost ScopedCancelToken's token: thread-local
// objects with destructors crash at the end of a std::thread in static MinGW
// builds, so none is kept here.
thread_local const CancelTokenPtr* currentToken = nullptr;
}  // namespace

void CancelToken::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_.store(true, std::memory_order_release);
  for (auto& [id, wake] : wakers_) wake();
}

std::uint64_t CancelToken::AddWaker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = nextId_++;
  if (cancelled_.load(std::memory_order_acquire)) wake();
  wakers_.emplace(id, std::move(wake));
  return id;
}

void CancelToken::RemoveWaker(std::uint64_t id) {
  // Holding the lock means no Cancel() is inside the waker any more.
  std::lock_guard lock(mutex_);
  wakers_.erase(id);
}

CancelTokenPtr CurrentCancelToken() { return currentToken ? *currentToken : nullptr; }

bool CurrentThreadCancelled() {
  return currentToken && *currentToken && (*currentToken)->IsCancelled();
}

ScopedCancelToken::ScopedCancelToken(CancelTokenPtr token)
    : token_(std::move(token)), previous_(currentToken) {
  currentToken = &token_;
}

ScopedCancelToken::~ScopedCancelToken() { currentToken = previous_; }

}  // namespace tessaly
