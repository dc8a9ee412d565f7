/*
 * Drives one download task from outside its threads: Start resets the shared DownloadTaskState and
 * runs RunDownload on a manager thread, while Pause, Resume and Cancel steer that thread and the
 * segment threads through the atomic phase, the holding flag and the condition variables they wait
 * on. controlLock keeps Configure, Start and StopDownloadThreads from overlapping, and gateLock
 * does the same for the phase changes of Pause, Resume and Cancel. Stopping is cooperative: flags
 * and cancel tokens are set, waiters are woken, and the caller then joins the manager or polls
 * until every thread has counted itself out.
 */
#include "download/segmented-downloader.h"

#include <chrono>
#include <system_error>

#include "download/range-plan.h"

namespace tessaly {

namespace {

bool IsUnderWay(DownloadPhase phase) {
  return phase == DownloadPhase::Running || phase == DownloadPhase::Paused ||
         phase == DownloadPhase::Resumed;
}

// Each lock is taken and released before its notify, so a thread that checked its condition under
// that lock is already waiting and cannot miss the wake.
void WakeEveryone(DownloadTaskState& task) {
  { std::lock_guard lock(task.gateLock); }
  task.gateChanged.notify_all();
  { std::lock_guard lock(task.managerLock); }
  task.managerWake.notify_all();
}

}  // namespace

void StopDownloadThreads(DownloadTaskState& task) {
  std::lock_guard control(task.controlLock);
  // With no manager started, or one already joined, there is nothing to stop.
  if (!task.managerThread.joinable()) return;
  // A manager no longer busy has finished its work and only needs joining; only a busy one gets
  // the stop flag, the cancelled tokens and the wake.
  if (task.managerBusy) {
    task.stopRequested = true;
    if (task.stopToken) task.stopToken->Cancel();
    if (task.managerToken) task.managerToken->Cancel();
    WakeEveryone(task);
  }
  task.managerThread.join();
}

SegmentedDownloader::~SegmentedDownloader() { Abort(); }

void SegmentedDownloader::Configure(const DownloadRequest& request) {
  std::lock_guard control(task_->controlLock);
  // Changing the address or counts under a running manager would change the plan its threads work
  // from.
  if (task_->managerBusy) return;
  task_->address = request.address;
  task_->targetFolder = request.targetFolder;
  {
    std::lock_guard lock(task_->pathLock);
    task_->filePath = request.targetFolder;
  }
  // A threadCount of 0 or less gives 1.
  task_->segmentThreadCount = request.threadCount > 0 ? request.threadCount : 1;
  task_->blockSize = static_cast<std::int32_t>(kDefaultBlockSize);
  task_->resume = request.resume;
  task_->runningSegments = 0;
  task_->rangeCount = 0;
}

void SegmentedDownloader::Abort() { StopDownloadThreads(*task_); }

void SegmentedDownloader::Start() {
  DownloadTaskState& task = *task_;
  std::lock_guard control(task.controlLock);
  if (task.managerBusy) return;
  // Assigning a new std::thread over a joinable one calls std::terminate, so the finished manager
  // of the last run is joined first.
  if (task.managerThread.joinable()) task.managerThread.join();
  {
    std::lock_guard lock(task.pathLock);
    task.filePath = task.targetFolder;
  }
  if (task.segmentThreadCount < 1) task.segmentThreadCount = 1;
  if (task.blockSize < 1) task.blockSize = static_cast<std::int32_t>(kDefaultBlockSize);
  // Every flag and counter of the last run is reset here, before the new manager thread exists to
  // read them.
  task.stopRequested = false;
  task.cancelRequested = false;
  task.holding = false;
  task.committing = false;
  task.failure = DownloadFailure::None;
  task.lostRanges = 0;
  task.fileChanged = false;
  task.wholeWithoutValidator = false;
  task.bytesDone = 0;
  {
    std::lock_guard lock(task.doneLock);
    task.doneRanges.clear();
  }
  {
    std::lock_guard lock(task.pathLock);
    task.resumeNote.clear();
  }
  // New tokens each run, so a cancellation given to the last run does not reach this one.
  task.stopToken = MakeCancelToken();
  task.managerToken = MakeCancelToken();
  task.phase = DownloadPhase::Running;
  task.managerBusy = true;
  try {
    // The phase and managerBusy are set before the thread starts, so RunDownload and QueryStatus
    // see the run as under way from its first step.
    task.managerThread = std::thread([&task] { RunDownload(task); });
  } catch (const std::system_error&) {
    // std::thread throws when no thread can be made; the run then ends at once, and managerBusy
    // false lets a later Start try again.
    task.failure = DownloadFailure::Aborted;
    task.phase = DownloadPhase::Failed;
    task.managerBusy = false;
  }
}

void SegmentedDownloader::Pause() {
  DownloadTaskState& task = *task_;
  {
    std::lock_guard lock(task.gateLock);
    DownloadPhase phase = task.phase.load();
    if (phase != DownloadPhase::Running && phase != DownloadPhase::Resumed) return;
    task.holding = true;
    // The phase is atomic and may change outside gateLock, so the exchange confirms it is still
    // the one checked; holding is raised before it and lowered again when the exchange fails.
    if (!task.phase.compare_exchange_strong(phase, DownloadPhase::Paused)) {
      task.holding = false;
      return;
    }
  }
  // A write already past the gate finishes before Pause returns; none starts
  // after it until Resume.
  std::lock_guard barrier(task.fileLock);
}

void SegmentedDownloader::Resume() {
  DownloadTaskState& task = *task_;
  {
    std::lock_guard lock(task.gateLock);
    DownloadPhase phase = DownloadPhase::Paused;
    // Only Paused becomes Resumed; every other phase stays as it is.
    if (!task.phase.compare_exchange_strong(phase, DownloadPhase::Resumed)) return;
    task.holding = false;
  }
  task.gateChanged.notify_all();
}

void SegmentedDownloader::Cancel() {
  DownloadTaskState& task = *task_;
  CancelTokenPtr managerToken;
  {
    std::lock_guard lock(task.gateLock);
    // Cancel is refused once the download is committing or the manager has ended.
    if (!IsUnderWay(task.phase.load()) || task.committing || !task.managerBusy) return;
    task.phase = DownloadPhase::Cancelling;
    task.cancelRequested = true;
    task.holding = false;
    managerToken = task.managerToken;
  }
  task.gateChanged.notify_all();
  // A probe waiting on a silent server would otherwise hold Cancel for its
  // whole time-out.
  if (managerToken) managerToken->Cancel();
  {
    // With the cursor at the end and nothing unclaimed, ClaimNextRange returns empty and each
    // worker ends after the range it holds.
    std::lock_guard lock(task.rangeLock);
    task.claimCursor = task.rangeCount;
    task.unclaimedRanges = 0;
  }
  {
    std::unique_lock lock(task.managerLock);
    // The 100 ms bound means a wake that comes between the check and the wait costs at most one
    // interval.
    while (task.runningSegments.load() != 0 || task.managerBusy.load()) {
      task.managerWake.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
  task.phase = DownloadPhase::Failed;
}

DownloadStatus SegmentedDownloader::QueryStatus() const {
  const DownloadTaskState& task = *task_;
  DownloadStatus status;
  // The phase first: whatever it says, the fields read after it are at least
  // as new (the path of a Done download is final).
  status.phase = task.phase.load();
  status.failure = task.failure.load();
  status.SetSizes(task.totalSize.load(), task.bytesDone.load());
  status.wholeWithoutValidator = task.wholeWithoutValidator.load();
  // The path and note are Text, not atomics, so they are read under pathLock.
  std::lock_guard lock(task.pathLock);
  status.filePath = task.filePath;
  status.resumeNote = task.resumeNote;
  return status;
}

}  // namespace tessaly
