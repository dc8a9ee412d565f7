/*
 * Keeps the limits each transfer attempt reads in process-wide atomics that start at the compiled
 * defaults; CurrentTransferLimits copies them out, and the test setter overwrites them for
 * transfers started afterwards.
 */
#include "web/transfer-limits.h"

#include <atomic>

namespace tessaly {

namespace {

// Atomic so that a test thread may set them while transfer threads read them, without a lock.
std::atomic<long long> limitBodyBytes{kMaxBodyBytes};
std::atomic<int> limitDeadlineMs{kAttemptDeadlineMs};
std::atomic<int> limitSlowBytes{kSlowBodyBytesPerSecond};
std::atomic<int> limitSlowSeconds{kSlowBodySeconds};

}  // namespace

TransferLimits CurrentTransferLimits() {
  return TransferLimits{limitBodyBytes.load(), limitDeadlineMs.load(), limitSlowBytes.load(),
                        limitSlowSeconds.load()};
}

void SetTransferLimitsForTesting(TransferLimits limits) {
  limitBodyBytes = limits.maxBodyBytes;
  limitDeadlineMs = limits.attemptDeadlineMs;
  limitSlowBytes = limits.slowBodyBytesPerSecond;
  limitSlowSeconds = limits.slowBodySeconds;
}

}  // namespace tessaly
