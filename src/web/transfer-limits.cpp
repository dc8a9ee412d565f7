#include "web/transfer-limits.h"

#include <atomic>

namespace tessaly {

namespace {

std::atomic<long long> limitBodyBytes{kMaxBodyBytes};
std::atomic<int> limitDeadlineMs{kAttemptDeadlineMs};

}  // namespace

TransferLimits CurrentTransferLimits() {
  return TransferLimits{limitBodyBytes.load(), limitDeadlineMs.load()};
}

void SetTransferLimitsForTesting(TransferLimits limits) {
  limitBodyBytes = limits.maxBodyBytes;
  limitDeadlineMs = limits.attemptDeadlineMs;
}

}  // namespace tessaly
