#include "model/change-queue.h"

namespace tessaly {

ChangeQueue::ChangeQueue(Apply apply, PostDrain post)
    : apply_(std::move(apply)), post_(std::move(post)), windowThread_(std::this_thread::get_id()) {}

void ChangeQueue::Observe(const ControlChange& change) {
  {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == windowThread_ && queue_.empty()) {
      lock.unlock();
      if (!writingFromControl_) ApplyNow(change);  // else the control shows it already
      return;
    }
  }
  Push({change, {}});
}

void ChangeQueue::Enqueue(std::function<void()> step) { Push({{}, std::move(step)}); }

void ChangeQueue::Push(Step step) {
  // Deliveries never overlap, so the queue keeps the model's order.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(step));
  if (drainPosted_) return;
  drainPosted_ = true;
  post_();
}

void ChangeQueue::Drain() {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    Step step;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        drainPosted_ = false;
        return;
      }
      if (std::chrono::steady_clock::now() - started > kSlice) {
        post_();
        return;
      }
      step = std::move(queue_.front());
      queue_.pop_front();
      // An edit box lays out its whole text again for every insertion, so
      // pieces appended one after another go in as one.
      while (!step.action && step.change.property == Property::AppendedText && !queue_.empty() &&
             !queue_.front().action && queue_.front().change.property == Property::AppendedText &&
             queue_.front().change.control == step.change.control) {
        step.change.text += queue_.front().change.text;
        queue_.pop_front();
      }
    }
    if (step.action) {
      step.action();
    } else {
      ApplyNow(step.change);
    }
  }
}

void ChangeQueue::ApplyNow(const ControlChange& change) {
  const bool outer = applyingModel_;
  applyingModel_ = true;
  apply_(change);
  applyingModel_ = outer;
}

void ChangeQueue::WriteFromControl(const std::function<void()>& write) {
  if (applyingModel_) return;
  const bool outer = writingFromControl_;
  writingFromControl_ = true;
  write();
  writingFromControl_ = outer;
}

}  // namespace tessaly
