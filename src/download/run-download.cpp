#include <algorithm>
#include <chrono>
#include <system_error>

#include "download/download-probes.h"
#include "download/range-plan.h"
#include "download/segment-transfer.h"
#include "download/segmented-downloader.h"
#include "support/file-names.h"
#include "support/file-system.h"

namespace tessaly {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

// The reason a stop or a cancel gives, which outranks whatever failed after it.
DownloadFailure InterruptReason(const DownloadTaskState& task, DownloadFailure otherwise) {
  if (task.stopRequested) return DownloadFailure::Aborted;
  if (task.cancelRequested) return DownloadFailure::Cancelled;
  return otherwise;
}

void Finish(DownloadTaskState& task, DownloadFailure failure) {
  task.failure = failure;
  task.phase = failure == DownloadFailure::None ? DownloadPhase::Done : DownloadPhase::Failed;
  {
    std::lock_guard lock(task.managerLock);
    task.managerBusy = false;
  }
  task.managerWake.notify_all();
}

void StartSegmentThreads(DownloadTaskState& task) {
  for (std::int32_t i = 1; i <= task.segmentThreadCount; ++i) {
    if (!WaitWhileHeld(task)) return;
    // Threads started once every range is claimed would find nothing to do.
    if (i > 1 && task.unclaimedRanges.load() == 0) return;
    task.runningSegments.fetch_add(1);
    try {
      task.segmentThreads.emplace_back([&task, i] { SegmentWorker(task, i); });
    } catch (const std::system_error&) {
      // No thread to be had: the ones running take the rest of the plan, and
      // with none at all the ranges count as lost.
      task.runningSegments.fetch_sub(1);
      return;
    }
    std::unique_lock lock(task.managerLock);
    task.managerWake.wait_for(
        lock, kPoll, [&] { return task.stopRequested.load() || task.unclaimedRanges.load() == 0; });
  }
}

void WaitForSegmentThreads(DownloadTaskState& task) {
  {
    std::unique_lock lock(task.managerLock);
    while (task.runningSegments.load() != 0) task.managerWake.wait_for(lock, kPoll);
  }
  for (std::thread& thread : task.segmentThreads) thread.join();
  task.segmentThreads.clear();
}

// Plans the ranges of the current size and fetches them all.
void TransferPlan(DownloadTaskState& task) {
  {
    std::lock_guard lock(task.rangeLock);
    task.rangeCount = RangeCountFor(task.totalSize, task.blockSize);
    task.claimCursor = 0;
    // A Cancel that came before the plan finds nothing to empty: honour it here.
    if (task.cancelRequested) task.claimCursor = task.rangeCount;
    task.unclaimedRanges = task.rangeCount - task.claimCursor;
  }
  std::int32_t threads = task.segmentThreadCount;
  if (threads > task.rangeCount) threads = static_cast<std::int32_t>(task.rangeCount);
  task.segmentThreadCount = threads;
  StartSegmentThreads(task);
  WaitForSegmentThreads(task);
}

// Fetches the plan, and once more when the file changed on the server. Not
// None only when the work file could not be resized for the new version.
DownloadFailure TransferRanges(DownloadTaskState& task, const Text& address) {
  for (int round = 1;; ++round) {
    TransferPlan(task);
    if (!task.fileChanged || round == 2 ||
        InterruptReason(task, DownloadFailure::None) != DownloadFailure::None) {
      break;
    }
    if (!WaitWhileHeld(task)) break;
    const SizeProbe probe = ProbeSize(address, task.headProbeSeconds);
    if (probe.size < 0) break;
    const WorkFileError resized = task.workFile.Resize(probe.size);
    if (resized != WorkFileError::None) {
      return resized == WorkFileError::NoSpace ? DownloadFailure::NoSpace
                                               : DownloadFailure::WorkFile;
    }
    task.totalSize = probe.size;
    task.etag = probe.etag;
    task.lastModified = probe.lastModified;
    task.bytesDone = 0;
    task.lostRanges = 0;
    task.fileChanged = false;
  }
  return DownloadFailure::None;
}

}  // namespace

void RunDownload(DownloadTaskState& task) {
  // Not stopToken: a Cancel ends the manager's own transfers as well.
  ScopedCancelToken guard(task.managerToken);
  const Text address = task.address;

  if (!WaitWhileHeld(task)) return Finish(task, DownloadFailure::Aborted);
  const int rangeStatus = ProbeRangeStatus(address);
  if (rangeStatus == 0) return Finish(task, InterruptReason(task, DownloadFailure::NoAnswer));
  // Any other answer still lets the file be fetched whole; an empty file is
  // among them, since it has no range to serve.
  bool ranges = rangeStatus == 206;
  if (!WaitWhileHeld(task)) return Finish(task, DownloadFailure::Aborted);
  if (!ProbeSizeAndName(task, address, ranges)) {
    DownloadFailure reason = DownloadFailure::NoFileName;
    if (task.totalSize == -2) reason = DownloadFailure::SizeTimedOut;
    if (task.totalSize == -1) reason = DownloadFailure::NoSize;
    return Finish(task, InterruptReason(task, reason));
  }
  if (!WaitWhileHeld(task) || task.cancelRequested) {
    return Finish(task, InterruptReason(task, DownloadFailure::None));
  }
  // Without a validator for If-Range a file that changes between ranges would
  // be stitched from two versions, unseen.
  if (ranges && IfRangeValue(task.etag, task.lastModified).empty()) {
    ranges = false;
    task.wholeWithoutValidator = true;
  }

  // A server's name can be any length; the file system takes 255 units.
  const Text finalPath = JoinFolderAndName(
      task.targetFolder, FitNameForPath(NameForPath(task.fileName), kWorkNameRoom));
  {
    std::lock_guard lock(task.pathLock);
    task.filePath = finalPath;
  }
  // An older file at the final path is never replaced: the finished file takes
  // the next free numbered name instead (as does a second run's).
  // A size still unknown grows with what arrives.
  switch (task.workFile.Create(finalPath, std::max<std::int64_t>(task.totalSize, 0))) {
    case WorkFileError::None:
      break;
    case WorkFileError::NoSpace:
      return Finish(task, InterruptReason(task, DownloadFailure::NoSpace));
    default:
      return Finish(task, InterruptReason(task, DownloadFailure::WorkFile));
  }

  DownloadFailure transferred = DownloadFailure::None;
  if (ranges) {
    transferred = TransferRanges(task, address);
  } else if (!FetchWholeFile(task)) {
    transferred = DownloadFailure::WholeFileLost;
  }

  WaitWhileHeld(task);
  {
    std::lock_guard lock(task.gateLock);
    if (!task.stopRequested && !task.cancelRequested && transferred == DownloadFailure::None) {
      task.committing = true;
    }
  }
  DownloadFailure failure = InterruptReason(task, transferred);
  if (failure == DownloadFailure::None && task.fileChanged) failure = DownloadFailure::FileChanged;
  if (failure == DownloadFailure::None &&
      (task.lostRanges != 0 || task.bytesDone != task.totalSize)) {
    failure = DownloadFailure::LostRanges;
  }
  Text placed;
  if (failure == DownloadFailure::None && !task.workFile.MoveIntoPlace(finalPath, placed)) {
    failure = DownloadFailure::MoveFailed;
  }
  task.workFile.Discard();
  if (failure == DownloadFailure::None) {
    std::lock_guard lock(task.pathLock);
    task.filePath = placed;
  }
  Finish(task, failure);
}

}  // namespace tessaly
