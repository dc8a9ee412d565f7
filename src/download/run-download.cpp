#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "download/download-probes.h"
#include "download/range-plan.h"
#include "download/resume-record.h"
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
    std::int64_t taken = 0;
    {
      std::lock_guard done(task.doneLock);
      if (task.resume) task.doneRanges.resize(static_cast<std::size_t>(task.rangeCount), 0);
      for (std::int64_t i = task.claimCursor; i < task.rangeCount; ++i)
        taken += static_cast<std::size_t>(i) < task.doneRanges.size() &&
                 task.doneRanges[static_cast<std::size_t>(i)];
    }
    task.unclaimedRanges = task.rangeCount - task.claimCursor - taken;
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
    {
      std::lock_guard done(task.doneLock);
      task.doneRanges.clear();
    }
  }
  return DownloadFailure::None;
}

void SetResumeNote(DownloadTaskState& task, std::string note) {
  std::lock_guard lock(task.pathLock);
  task.resumeNote = std::move(note);
}

std::string WhyNotOurs(int error) {
  switch (error) {
    case ELOOP:
      return "a link stands at the work file";
    case EPERM:
      return "the work file is no longer this user's alone";
    case sys::kAnotherFileError:
      return "another file stands at the work file's name";
    default:
      return std::generic_category().message(error);
  }
}

// Takes up the work file an earlier run kept for this download, when its
// record names this very version of the file and the file is still ours.
// False when the download is to begin afresh (the reason, if there was
// anything to take up, is in the task's resume note).
bool TakeUpWorkFile(DownloadTaskState& task, const Text& finalPath, bool ranges) {
  const Text workPath = finalPath + ".tmp";
  const Text recordPath = ResumeRecordPath(workPath);
  ResumeRecord record;
  if (!ReadResumeRecord(recordPath, record)) return false;
  std::string why;
  bool stale = false;  // ours, but of no use any more
  if (!ranges) {
    why = "the server does not serve ranges";
    stale = true;
  } else if (record.address != task.address || record.size != task.totalSize.load() ||
             record.etag != task.etag || record.lastModified != task.lastModified ||
             record.blockSize != task.blockSize ||
             static_cast<std::int64_t>(record.done.size()) !=
                 RangeCountFor(task.totalSize.load(), task.blockSize)) {
    why = "the file on the server has changed (size, ETag or Last-Modified)";
    stale = true;
  } else if (const int error = task.workFile.Reopen(workPath, record.file); error != 0) {
    why = WhyNotOurs(error);
  } else if (task.workFile.Length() != record.size) {
    // An inode number can be given to a new file once the old one is gone.
    task.workFile.Close();
    why = WhyNotOurs(sys::kAnotherFileError);
  }
  if (!why.empty()) {
    // Only a file still ours is removed; anything planted there stays as it is.
    if (stale && task.workFile.Reopen(workPath, record.file) == 0) task.workFile.Discard();
    DeleteFile(recordPath);
    SetResumeNote(task, "not resuming " + workPath + ": " + why + "; downloading it again");
    return false;
  }
  std::int64_t kept = 0;
  for (std::size_t i = 0; i < record.done.size(); ++i) {
    if (!record.done[i]) continue;
    ByteRange range;
    ParseRange(RangeText(static_cast<std::int64_t>(i),
                         static_cast<std::int64_t>(record.done.size()), task.blockSize),
               range);
    kept += RangeLength(range, task.totalSize.load());
  }
  {
    std::lock_guard done(task.doneLock);
    task.doneRanges = std::move(record.done);
  }
  task.bytesDone = kept;
  // The record speaks of what the file held then; it is written anew if the
  // download stops short again.
  DeleteFile(recordPath);
  SetResumeNote(task, "resuming " + workPath + ": " + std::to_string(kept) + " of " +
                          std::to_string(task.totalSize.load()) + " bytes kept");
  return true;
}

// What a later run needs to take the download up: the file, and a record of it.
void KeepForLater(DownloadTaskState& task) {
  ResumeRecord record;
  record.address = task.address;
  record.size = task.totalSize.load();
  record.etag = task.etag;
  record.lastModified = task.lastModified;
  record.blockSize = task.blockSize;
  record.file = task.workFile.Identity();
  {
    std::lock_guard done(task.doneLock);
    record.done = task.doneRanges;
  }
  record.done.resize(static_cast<std::size_t>(RangeCountFor(record.size, record.blockSize)), 0);
  if (WriteResumeRecord(ResumeRecordPath(task.workFile.Path()), record))
    task.workFile.KeepForLater();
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
  const bool takenUp = task.resume && TakeUpWorkFile(task, finalPath, ranges);
  if (!takenUp) {
    switch (task.workFile.Create(finalPath, std::max<std::int64_t>(task.totalSize, 0))) {
      case WorkFileError::None:
        break;
      case WorkFileError::NoSpace:
        return Finish(task, InterruptReason(task, DownloadFailure::NoSpace));
      default:
        return Finish(task, InterruptReason(task, DownloadFailure::WorkFile));
    }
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
  // Ranges of a file that changed on the server would mix two versions.
  if (failure != DownloadFailure::None && failure != DownloadFailure::FileChanged && task.resume &&
      ranges && task.workFile.IsOpen())
    KeepForLater(task);
  task.workFile.Discard();
  if (failure == DownloadFailure::None) {
    std::lock_guard lock(task.pathLock);
    task.filePath = placed;
  }
  Finish(task, failure);
}

}  // namespace tessaly
