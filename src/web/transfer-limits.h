// Every transfer attempt ends as a failed one when its body grows past
// kMaxBodyBytes or when it has run kAttemptDeadlineMs in all: the stall
// time-outs alone let a server that streams for ever, or trickles a byte a
// second, hold a job without limit. An attempt that moves less than
// kSlowBodyBytesPerSecond for kSlowBodySeconds on end fails as stalled well
// before that: a trickle of a few bytes a second would otherwise hold a page
// worker for the whole two minutes.
#pragma once

namespace tessaly {

inline constexpr long long kMaxBodyBytes = 64LL << 20;
inline constexpr int kAttemptDeadlineMs = 120000;
inline constexpr int kSlowBodyBytesPerSecond = 1024;
inline constexpr int kSlowBodySeconds = 30;

struct TransferLimits {
  long long maxBodyBytes = kMaxBodyBytes;
  int attemptDeadlineMs = kAttemptDeadlineMs;
  int slowBodyBytesPerSecond = kSlowBodyBytesPerSecond;
  int slowBodySeconds = kSlowBodySeconds;
};
TransferLimits CurrentTransferLimits();
// For tests, which cannot wait two minutes; transfers started later use them.
void SetTransferLimitsForTesting(TransferLimits limits);

}  // namespace tessaly
