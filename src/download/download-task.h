// The state of the one download task of a program, and the values its callers
// see. The application owns one DownloadTaskState and hands it to every
// SegmentedDownloader; tests make their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download/work-file.h"
#include "support/text.h"
#include "web/cancel-token.h"

namespace tessaly {

enum class DownloadPhase : std::int32_t {
  Idle = 0,
  Running = 1,
  Paused = 2,
  Resumed = 3,
  Cancelling = 4,
  Failed = 5,
  Done = 6,
};

// Why a download ended in Failed.
enum class DownloadFailure : std::int32_t {
  None = 0,
  NoAnswer,       // the range probe got no answer at all
  NoSize,         // no 200 with a Content-Length to the size probe, and ranges need one
  SizeTimedOut,   // the size probe was not answered within its time
  NoFileName,     // neither Content-Disposition nor the address gave a name
  WorkFile,       // the work file could not be made or given its length
  LostRanges,     // a range was not received intact in three attempts
  MoveFailed,     // the finished work file could not be put in place
  NoSpace,        // the disk cannot hold the size the server gave
  FileChanged,    // the file changed on the server during the download, twice
  WholeFileLost,  // a server without ranges did not send the whole file in three tries
  Cancelled,
  Aborted,
};

// A message for the user naming the reason, in GBK; "" for None.
Text DownloadFailureText(DownloadFailure failure);

// What DownloadStatus::wholeWithoutValidator means for the user, in UTF-8.
inline constexpr std::string_view kWholeWithoutValidatorNote =
    "the server names no version of the file (no ETag or Last-Modified), so ranges of it "
    "could not be checked against each other: fetched in one piece";

struct DownloadRequest {
  Text address;
  Text targetFolder;
  std::int32_t threadCount = 0;
  // Keep the work file and its resume record when the download stops short,
  // and take up those an earlier run kept.
  bool resume = false;
};

// A snapshot; the caller owns it.
struct DownloadStatus {
  DownloadPhase phase = DownloadPhase::Idle;
  // The low 32 bits of the sizes, as the window has always read them; use the
  // 64-bit accessors for anything past 2 GiB.
  std::int32_t totalSize = 0;
  std::int32_t bytesDone = 0;
  Text filePath;
  DownloadFailure failure = DownloadFailure::None;
  // The server serves ranges but names no version of the file (no strong ETag,
  // no Last-Modified), so ranges from two versions could not be told apart:
  // the file is fetched in one GET instead.
  bool wholeWithoutValidator = false;
  // What became of an earlier run's work file, for the user (UTF-8); "" when
  // there was none to take up.
  std::string resumeNote;

  std::int64_t TotalSize64() const { return totalSize64_; }
  std::int64_t BytesDone64() const { return bytesDone64_; }
  void SetSizes(std::int64_t total, std::int64_t done);
  // bytes done / total size * 100, halves up; 0 while the size is unknown.
  std::int32_t ProgressPercent() const;

 private:
  std::int64_t totalSize64_ = 0;
  std::int64_t bytesDone64_ = 0;
};

struct DownloadTaskState {
  DownloadTaskState() = default;
  DownloadTaskState(const DownloadTaskState&) = delete;
  DownloadTaskState& operator=(const DownloadTaskState&) = delete;
  // Stops a download still under way and waits for its threads.
  ~DownloadTaskState();

  // Written by Configure while no download runs; read-only during one.
  Text address;
  Text targetFolder;
  std::int32_t segmentThreadCount = 0;
  std::int32_t blockSize = 0;
  bool resume = false;

  // Ranges of the plan written (or taken up from an earlier run), one entry
  // per range; claims skip them. Guarded by doneLock; empty unless resuming.
  std::vector<char> doneRanges;
  std::mutex doneLock;
  void MarkRangeDone(std::int64_t offset);
  // DownloadStatus::resumeNote; guarded by pathLock.
  std::string resumeNote;

  // The target folder until planning, then the final file's path. Guarded by
  // pathLock because QueryStatus copies it while the manager replaces it.
  Text filePath;
  mutable std::mutex pathLock;

  // Counted by the manager before it starts each segment thread, so its wait
  // can never miss one that has not run yet.
  std::atomic<std::int32_t> runningSegments{0};
  std::int64_t rangeCount = 0;
  std::vector<std::thread> segmentThreads;
  std::thread managerThread;
  // From Start until the manager has written its final phase.
  std::atomic<bool> managerBusy{false};

  std::atomic<DownloadPhase> phase{DownloadPhase::Idle};
  std::atomic<DownloadFailure> failure{DownloadFailure::None};
  std::atomic<std::int64_t> bytesDone{0};
  std::atomic<std::int64_t> totalSize{0};
  std::atomic<std::int64_t> lostRanges{0};
  Text fileName;

  // The first unclaimed range of the plan, or "" when none is left. Holds
  // rangeLock for 10 ms per claim, which paces the whole download.
  Text ClaimNextRange();
  // Writes a received piece at its offset into the work file and counts it,
  // under fileLock, but never while Pause holds the task (it waits at the
  // gate instead). False when the write failed or the download is stopping.
  bool WriteRange(std::int64_t offset, std::string_view body);

  // Guards claimCursor: the ranges of the plan are claimed in order, each one
  // computed from its index (range-plan.h) when it is claimed.
  std::mutex rangeLock;
  std::int64_t claimCursor = 0;
  // Read without rangeLock by the manager deciding whether to start more threads.
  std::atomic<std::int64_t> unclaimedRanges{0};

  // Guards writes into the work file and changes of bytesDone.
  std::mutex fileLock;
  // Made by the manager before the segment threads start, closed after they end.
  WorkFile workFile;

  // The size probe's validators; a range answer from another version of the
  // file sets fileChanged and ends the claims.
  Text etag;
  Text lastModified;
  std::atomic<bool> fileChanged{false};
  // DownloadStatus::wholeWithoutValidator.
  std::atomic<bool> wholeWithoutValidator{false};

  // Pause holds threads at their next step; Abort and Cancel release them.
  std::mutex gateLock;
  std::condition_variable gateChanged;
  std::atomic<bool> holding{false};
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> stopRequested{false};
  // Set under gateLock once the manager begins to put the finished file in
  // place; a Cancel after that point is too late and changes nothing.
  bool committing = false;
  // Installed on every segment thread; Abort cancels it, which ends a
  // transfer that waits on the network at once.
  CancelTokenPtr stopToken;
  // Installed on the manager thread, whose transfers (the probes, a whole-file
  // GET) hold no claimed range that a Cancel should let finish: Cancel cancels
  // it as well as Abort.
  CancelTokenPtr managerToken;

  // Wakes the manager when a segment thread ends.
  std::mutex managerLock;
  std::condition_variable managerWake;

  // Serialises the operations that start, stop and join threads.
  std::mutex controlLock;

  // Time allowed per attempt; fixed by the protocol, shortened only by tests.
  int headProbeSeconds = 5;
  int rangeAttemptSeconds = 10;
};

// Blocks while the task is held by Pause. False when the download is being
// stopped, and the caller should end.
bool WaitWhileHeld(DownloadTaskState& task);

// folder + "/" + name with doubled separators made single, except a pair that
// begins the path (a network share).
Text JoinFolderAndName(const Text& folder, const Text& name);

}  // namespace tessaly
