/*
 * Holds one optional request listener shared by all threads: SetRequestObserver swaps it under a
 * mutex, and NoteRequest copies it out under the same mutex and calls it unlocked.
 */
#include "web/request-log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tessaly {

namespace {

std::mutex observerMutex;
// Shared, so that a listener replaced while a worker calls it lives until that
// call returns.
std::shared_ptr<const std::function<void(const RequestRecord&)>> currentObserver;
// Mirrors whether a listener is set and is read without the lock, so a reader may see a change
// late.
std::atomic<bool> observed{false};

}  // namespace

void SetRequestObserver(std::function<void(const RequestRecord&)> observer) {
  std::shared_ptr<const std::function<void(const RequestRecord&)>> next;
  if (observer)
    next = std::make_shared<const std::function<void(const RequestRecord&)>>(std::move(observer));
  std::lock_guard lock(observerMutex);
  currentObserver = std::move(next);
  observed = currentObserver != nullptr;
}

bool RequestObserved() { return observed.load(std::memory_order_relaxed); }

void NoteRequest(const RequestRecord& record) {
  std::shared_ptr<const std::function<void(const RequestRecord&)>> observer;
  {
    std::lock_guard lock(observerMutex);
    observer = currentObserver;
  }
  // Calling outside the lock lets several workers report at once.
  if (observer) (*observer)(record);
}

}  // namespace tessaly
