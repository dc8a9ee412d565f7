// The windows' ordered queue: every change of the window model reaches the
// controls on the window's thread, in the order the model made it. Both
// windows use it; each only says how to post a drain to its thread and how to
// apply one change to its own controls.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "model/controls.h"

namespace tessaly {

class ChangeQueue {
 public:
  using Apply = std::function<void(const ControlChange& change)>;
  // Asks the window's thread to call Drain soon; from any thread.
  using PostDrain = std::function<void()>;

  // Made on the window's thread.
  ChangeQueue(Apply apply, PostDrain post);
  ChangeQueue(const ChangeQueue&) = delete;
  ChangeQueue& operator=(const ChangeQueue&) = delete;

  // The model's observer. A change made on the window's thread itself is
  // applied at once when nothing is queued ahead of it.
  void Observe(const ControlChange& change);
  // Runs `step` on the window's thread after every change delivered before it.
  void Enqueue(std::function<void()> step);
  // On the window's thread, for a posted drain: applies what is queued for a
  // short slice, then gives the event loop back and posts again, so a burst
  // of worker changes never stalls the window.
  void Drain();

  // A control writes its own state into the model: the change that causes is
  // not applied back to it. Nothing while a change is being applied (the
  // control's notification of the model's own change).
  void WriteFromControl(const std::function<void()>& write);
  // A change of the model is being applied to the controls (window's thread).
  bool Applying() const { return applyingModel_; }

 private:
  // A change of the model, or another step when `action` is set.
  struct Step {
    ControlChange change;
    std::function<void()> action;
  };
  void Push(Step step);
  void ApplyNow(const ControlChange& change);

  static constexpr std::chrono::milliseconds kSlice{8};

  const Apply apply_;
  const PostDrain post_;
  const std::thread::id windowThread_;
  std::mutex mutex_;
  std::deque<Step> queue_;
  bool drainPosted_ = false;
  // Window-thread only.
  bool writingFromControl_ = false;
  bool applyingModel_ = false;
};

}  // namespace tessaly
