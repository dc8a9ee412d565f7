/*
 * Job owns a JobState and runs RunJob on a thread of its own. Start resets the state between jobs.
 * Stop passes through the gate and then drops the queued pages. The destructor stops the job and
 * waits for it, so the thread never outlives the state and events it points to.
 */
#include "job/job.h"

#include <chrono>
#include <thread>
#include <utility>

#include "job/job-gate.h"
#include "job/job-state.h"
#include "job/run-job.h"
#include "support/text.h"

namespace tessaly {

Job::Job(JobEvents& events) : events_(events), state_(std::make_unique<JobState>()) {}

Job::~Job() {
  Stop();
  Wait();
}

bool Job::Start(const JobSettings& settings) {
  if (Running()) return false;
  // This releases the handle of a thread that has already ended before the state is reset for the
  // new job.
  JoinThread(state_->jobThread);
  ResetJobRun(*state_);
  JobState* state = state_.get();
  JobEvents* events = &events_;
  JobSettings trimmed = settings;
  trimmed.address = TrimAddress(settings.address);
  state_->jobThread = StartThread(
      [state, events, settings = std::move(trimmed)](std::int32_t) {
        JobContext ctx{*state, *events};
        RunJob(ctx, settings);
      },
      0, [state] { Stop(*state); });
  // True only when a thread was obtained.
  return static_cast<bool>(state_->jobThread);
}

bool Job::Stop() { return Stop(*state_); }

bool Job::Stop(JobState& state) {
  // The queue is emptied and closed only when this call began the stop.
  if (!RequestJobStop(state)) return false;
  state.CancelPendingPages();
  state.ClosePageQueue();
  return true;
}

bool Job::WorkersBusy() const {
  return state_->ActiveWorkerCount.load(std::memory_order_acquire) != 0;
}

bool Job::Running() const { return ThreadState(state_->jobThread) == kThreadStateRunning; }

// Checks every 10 ms, then joins the thread.
void Job::Wait(const std::function<void()>& whileWaiting) {
  while (Running()) {
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  JoinThread(state_->jobThread);
}

void Job::EndForExit() {
  // Workers have no stop request of their own (a page in progress is never cut
  // short); they end with the process.
  KillThread(state_->jobThread);
}

}  // namespace tessaly
