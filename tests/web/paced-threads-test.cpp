// A pool's threads start one by one, a pause apart, and only while there is
// work left for them.
#include "web/paced-threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "web/cancel-token.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Four slots record their start times. With one kThreadStartPause between starts, slot n can begin
// no earlier than n pauses after the call; for example, slot 3 starts at least three pauses in.
TEST(PacedThreads, EachSlotStartsAPauseAfterTheOneBefore) {
  const std::size_t threads = 4;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> started(threads);
  std::size_t running = 0;
  const Clock::time_point before = Clock::now();
  // Every slot waits for all of them, so none ends the pauses early.
  RunPacedThreads(
      threads, [] { return true; },
      [&](std::size_t slot) {
        std::unique_lock lock(mutex);
        started[slot] = Clock::now();
        ++running;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return running == threads; });
      });
  // Reading running without the lock relies on RunPacedThreads returning only after every slot has
  // finished, so all four have counted themselves in by now.
  ASSERT_EQ(running, threads);
  for (std::size_t slot = 0; slot < threads; ++slot)
    EXPECT_GE(started[slot] - before, kThreadStartPause * static_cast<long>(slot)) << slot;
}

// The first slot empties the work. The check made before each later start then fails, so only one
// of the five slots runs.
TEST(PacedThreads, NoThreadStartsOnceTheWorkIsDone) {
  std::atomic<int> items{1};
  std::atomic<int> slots{0};
  RunPacedThreads(
      5, [&] { return items.load() > 0; },
      [&](std::size_t) {
        ++slots;
        items = 0;
      });
  EXPECT_EQ(slots.load(), 1);
}

// The slot runs under the caller's cancel token. Cancelling the token inside the first slot shows
// up in CurrentThreadCancelled there, and it also keeps the other four slots from starting.
TEST(PacedThreads, ACancelledCallerStartsNoMore) {
  const CancelTokenPtr token = MakeCancelToken();
  ScopedCancelToken guard(token);
  std::atomic<int> slots{0};
  std::atomic<bool> sawCancel{false};
  RunPacedThreads(
      5, [] { return true; },
      [&](std::size_t) {
        ++slots;
        token->Cancel();
        sawCancel = CurrentThreadCancelled();
      });
  EXPECT_EQ(slots.load(), 1);
  EXPECT_TRUE(sawCancel.load()) << "the slot ran without the caller's token";
}

// A pool of zero threads returns without calling the slot function at all.
TEST(PacedThreads, ZeroThreadsRunNothing) {
  std::atomic<int> slots{0};
  RunPacedThreads(
      0, [] { return true; }, [&](std::size_t) { ++slots; });
  EXPECT_EQ(slots.load(), 0);
}

}  // namespace
}  // namespace tessaly
