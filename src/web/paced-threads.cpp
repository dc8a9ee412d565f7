#include "web/paced-threads.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "web/cancel-token.h"

namespace tessaly {

void RunPacedThreads(std::size_t threads, const std::function<bool()>& workLeft,
                     const std::function<void(std::size_t slot)>& work) {
  if (threads == 0) return;
  const CancelTokenPtr token = CurrentCancelToken();
  std::mutex mutex;
  std::condition_variable wake;
  std::size_t ended = 0;
  bool cancelled = false;
  std::uint64_t waker = 0;
  if (token) {
    waker = token->AddWaker([&] {
      {
        std::lock_guard lock(mutex);
        cancelled = true;
      }
      wake.notify_all();
    });
  }
  std::vector<std::thread> started;
  for (std::size_t slot = 0; slot < threads; ++slot) {
    if (slot > 0) {
      // A thread that ends has found the work done (or stopped), so it ends
      // the pause too: no later thread would have anything to do.
      std::unique_lock lock(mutex);
      wake.wait_for(lock, kThreadStartPause, [&] { return cancelled || ended > 0; });
      if (cancelled) break;
    }
    if (!workLeft()) break;
    try {
      started.emplace_back([&, slot] {
        ScopedCancelToken guard(token);
        work(slot);
        {
          std::lock_guard lock(mutex);
          ++ended;
        }
        wake.notify_all();
      });
    } catch (const std::system_error&) {
      break;  // fewer threads, same answer
    }
  }
  if (token) token->RemoveWaker(waker);
  if (started.empty() && workLeft()) work(0);
  for (std::thread& thread : started) thread.join();
}

}  // namespace tessaly
