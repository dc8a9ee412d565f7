// Threads of one pool of requests, started the way the page workers start: one
// at a time, a pause apart, so that a host sees connections open one by one
// rather than all at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace tessaly {

// Between the starts of two threads of one pool, as between two page workers.
inline constexpr std::chrono::milliseconds kThreadStartPause{100};

// Runs work(slot) on up to `threads` threads, each under the caller's cancel
// token, and returns once all have ended. Slot 0 starts at once, each further
// one kThreadStartPause after the one before, and only while `workLeft()` is
// true and the caller's token is not cancelled: a pool whose work is done
// before its last thread would start starts no more. With no thread to be
// had, slot 0 runs on the caller.
void RunPacedThreads(std::size_t threads, const std::function<bool()>& workLeft,
                     const std::function<void(std::size_t slot)>& work);

}  // namespace tessaly
