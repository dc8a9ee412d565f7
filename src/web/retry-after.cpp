/*
 * Reads a Retry-After header into a bounded wait, then sleeps for that wait unless a cancel token
 * fires. RetryAfterWait accepts both the seconds form and the date form. WaitUnlessCancelled
 * sleeps on a condition variable that each token's waker notifies.
 */
#include "web/retry-after.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/text.h"
#include "web/cancel-token.h"

namespace tessaly {

std::optional<std::chrono::milliseconds> RetryAfterWait(int status, std::string_view retryAfter,
                                                        std::chrono::system_clock::time_point now) {
  if (status != 429 && status != 503) return std::nullopt;
  const std::string value = TrimSpaces(std::string(retryAfter));
  if (value.empty()) return std::nullopt;
  std::chrono::milliseconds wait{0};
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    // Digits beyond the cap's need would only overflow.
    wait = value.size() > 6 ? kMaxRetryAfter : std::chrono::seconds(std::stoll(value));
  } else {
    const time_t when = curl_getdate(value.c_str(), nullptr);
    if (when == -1) return std::nullopt;
    const auto at = std::chrono::system_clock::from_time_t(when);
    // A date already past leaves the wait at 0.
    if (at > now) wait = std::chrono::duration_cast<std::chrono::milliseconds>(at - now);
  }
  return std::min<std::chrono::milliseconds>(wait, kMaxRetryAfter);
}

bool WaitUnlessCancelled(std::chrono::milliseconds wait, const CancelTokenPtr& also) {
  std::vector<CancelTokenPtr> tokens;
  for (CancelTokenPtr token : {CurrentCancelToken(), also})
    if (token) tokens.push_back(std::move(token));
  auto cancelled = [&] {
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const CancelTokenPtr& token) { return token->IsCancelled(); });
  };
  struct Wake {
    std::mutex mutex;
    std::condition_variable changed;
  };
  // Each waker holds its own copy, so the mutex and condition stay alive as long as any waker
  // does.
  auto wake = std::make_shared<Wake>();
  std::vector<std::uint64_t> wakers;
  for (const CancelTokenPtr& token : tokens) {
    wakers.push_back(token->AddWaker([wake] {
      { std::lock_guard lock(wake->mutex); }
      wake->changed.notify_all();
    }));
  }
  {
    std::unique_lock lock(wake->mutex);
    wake->changed.wait_for(lock, wait, cancelled);
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i]->RemoveWaker(wakers[i]);
  // True only when no token was cancelled by the end of the wait.
  return !cancelled();
}

}  // namespace tessaly
