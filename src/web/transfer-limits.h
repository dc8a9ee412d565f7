// Every transfer attempt ends as a failed one when its body grows past
// kMaxBodyBytes or when it has run kAttemptDeadlineMs in all: the stall
// time-outs alone let a server that streams for ever, or trickles a byte a
// second, hold a job without limit.
#pragma once

namespace tessaly {

inline constexpr long long kMaxBodyBytes = 64LL << 20;
inline constexpr int kAttemptDeadlineMs = 120000;

struct TransferLimits {
  long long maxBodyBytes = kMaxBodyBytes;
  int attemptDeadlineMs = kAttemptDeadlineMs;
};
TransferLimits CurrentTransferLimits();
// For tests, which cannot wait two minutes; transfers started later use them.
void SetTransferLimitsForTesting(TransferLimits limits);

}  // namespace tessaly
