// One extraction at a time, on a thread of its own, reporting to one listener.
// This is all a front end sees of the job: settings in, events out, a stop.
#pragma once

#include <functional>
#include <memory>

#include "job/job-events.h"

namespace tessaly {

class JobState;

class Job {
 public:
  // `events` must outlive the Job.
  explicit Job(JobEvents& events);
  // Stops a job still under way and waits for its thread.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Starts the job thread. False when the previous job's thread has not ended
  // yet (Wait for it first) or the system gives no thread.
  bool Start(const JobSettings& settings);

  // Begins a stop: the pages not yet claimed are dropped, transfers end, and
  // from here on the job reports nothing but the progress of pages already
  // being worked on and its Finished. False when there is nothing to stop (no
  // job, its Finished has been reported, or a stop has begun). Any thread.
  bool Stop();
  // Page workers still busy with a page.
  bool WorkersBusy() const;
  // The job thread still runs.
  bool Running() const;
  // Until the job thread has ended; `whileWaiting` runs between looks.
  void Wait(const std::function<void()>& whileWaiting = {});
  // For a program about to end: asks the job to stop, without waiting.
  void EndForExit();

  // The job's own record, for the job layer's tests.
  JobState& StateForTesting() { return *state_; }

 private:
  static bool Stop(JobState& state);

  JobEvents& events_;
  std::unique_ptr<JobState> state_;
};

}  // namespace tessaly
