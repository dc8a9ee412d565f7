// A server that answers 429 or 503 with Retry-After is asked once more, after
// the wait it named: a busy service often says when it can answer.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "web/cancel-token.h"

namespace tessaly {

// The longest wait taken; a server asking for more gets this much.
inline constexpr std::chrono::seconds kMaxRetryAfter{60};

// The wait before the one repeat of a request answered with `status`: none
// (nullopt) unless the status is 429 or 503 and Retry-After gives seconds or
// an HTTP date; a date in the past asks for no wait; at most kMaxRetryAfter.
std::optional<std::chrono::milliseconds> RetryAfterWait(
    int status, std::string_view retryAfter,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Waits `wait` on the calling thread; ends at once when its cancel token (or
// `also`) is cancelled, and then returns false.
bool WaitUnlessCancelled(std::chrono::milliseconds wait, const CancelTokenPtr& also = nullptr);

}  // namespace tessaly
