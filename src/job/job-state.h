// The record of the running extraction job, shared by the job thread, the page
// workers and whoever stops the job.
//
// One JobState per Job (job.h), which owns it; tests make their own. Lists are 0-based here: page
// k's content address is PageAddressList[k - 1], worker slot j's handle workerThreads[j - 1].
//
// Private to the job layer: front ends see Job (job.h) and its events. Every
// job procedure takes a JobContext& (the state and the listener it reports to).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/probe-kind.h"
#include "job/job-events.h"
#include "pagetext/page-worker.h"
#include "support/file-names.h"
#include "support/file-system.h"
#include "support/program-directory.h"
#include "support/text.h"
#include "support/thread-operations.h"
#include "web/cancel-token.h"

namespace tessaly {

// What the headless command reports besides the result box.
struct JobResult {
  // Pages whose content could not be read: no answer within the three attempts,
  // an HTTP error status, or content without the item list. A blank page is not
  // a failure. Any order; read after the workers have ended.
  std::vector<std::int32_t> failedPages;
  // Pages past the most a job fetches (DocumentInfo::unfetchedPages).
  PageSpan unfetchedPages;
  // Why the plain-text download failed; empty when it did not fail.
  Text downloadFailureReason;
  // Page workers AssemblePageText started for the job.
  std::int32_t workersStarted = 0;
  // What the probe found; Failed until it has answered.
  ProbeKind kind = ProbeKind::Failed;
  // Why the probe found nothing it could use, in one line of UTF-8; empty
  // otherwise.
  std::string failureReason;
  // Where the job's files went, as paths: the image folder (when pictures were
  // saved into it) and the file a download produced.
  Text imageFolder;
  Text savedFile;
  // Files the job wrote and left for the user.
  std::vector<Text> filesWritten;
  // Output that could not be written, one "path: reason" line each (UTF-8).
  std::vector<std::string> outputFailures;
  // Files that could not be written after the first one of their kind, which
  // outputFailures names; counted, not named.
  std::int32_t furtherOutputFailures = 0;
  // The pictures' PDF, and the pictures it lacks.
  Text pdfFile;
  std::vector<PictureLeftOut> picturesLeftOut;
  // Pictures that could not be fetched; their numbers stay unused.
  std::int32_t failedImages = 0;
  // FinishedEvent::notes.
  std::vector<std::string> notes;
};

class JobState {
 public:
  // The page queue, for a job's life from PrepareJob to the final reset or
  // StopJob: opened (emptied), filled, claimed from, cancelled, closed. A
  // closed queue gives no page.
  void OpenPageQueue();
  void FillPageQueue(std::int32_t pageCount);
  // Only these pages, in this order.
  void FillPageQueue(const std::vector<std::int32_t>& pages);
  // The first pending page, removed; -1 when none is left, the queue is closed
  // or `stopped` says so. Holds pageLock for kClaimPause first, which paces
  // the claims of every worker.
  std::int32_t ClaimNextPage(const std::function<bool()>& stopped);
  // Every pending entry becomes -1.
  void CancelPendingPages();
  void ClosePageQueue();
  bool PageQueueOpen() const;

  // Serialises the progress step of finished pages.
  std::mutex progressLock;

  std::atomic<std::int32_t> ActiveWorkerCount{0};

  TextList PageAddressList;
  TextList ImageAddressList;
  Text docId;
  Text title;
  Text textDocumentAddress;

  // Written before any worker starts, read-only while workers run.
  std::int32_t pageCount = 0;
  std::int32_t threadCount = 0;
  bool extractImages = false;
  bool deleteBlankLines = false;
  bool trimLines = false;
  bool writePdf = false;
  Text pdfPath;

  // Each kept picture's file in list order, as SavePageImages left it: empty
  // for one that was not saved.
  TextList pictureFiles;

  // Guarded by *progressLock while workers run.
  std::int32_t progressPercent = 0;
  std::int32_t pagesDone = 0;

  // Where the job's files go below; empty for the program's folder.
  Text outputRoot;
  // Attempts per page and the time each may take.
  PageFetchPolicy pageFetch;
  // Pages beyond this count are not fetched but reported.
  std::int64_t maxPages = kMaxPageCount;
  // JobSettings::resume.
  bool resume = false;
  // pageFolder is the document's page cache (page-cache.h), kept when the job
  // ends before its text is complete.
  bool pageCache = false;
  // The job's result text, GBK; the job thread's own.
  Text text;

  // The job's private folder for page files (owner-only, made per job inside
  // the temporary folder, ending in "/"); empty until AssemblePageText makes it.
  Text pageFolder;

  // Set once a stop has begun (StopJob or KillThread of the job thread). The job
  // thread then makes no further visible change and starts no further worker.
  std::atomic<bool> stopRequested{false};
  // Installed on the job thread; cancelled by the stop so the job's transfers
  // end at once. A fresh token per job.
  CancelTokenPtr jobCancel;
  // Held by the job thread around each visible change and by a stop while it
  // sets stopRequested, so no change of the job lands after the stop began.
  std::mutex effectMutex;
  // The final reset has run (guarded by effectMutex); a later stop does nothing.
  bool finished = false;

  // Recorded outside the page locks; see NoteFailedPage.
  JobResult result;
  std::mutex resultMutex;

  // Last, so that they are destroyed first: the last handle of a thread joins
  // it, and the job thread must end before the fields it uses go away.
  std::vector<ThreadHandle> workerThreads;
  ThreadHandle jobThread;

 private:
  mutable std::mutex pageLock_;
  // Guarded by pageLock_. -1 marks a cancelled entry.
  std::vector<std::int32_t> pendingPages_;
  bool pageQueueOpen_ = false;  // guarded by pageLock_
};

struct JobContext {
  JobState& state;
  JobEvents& events;
};

// Header-only: the page workers' library lies below the job library.

// The page file of page k: pageFolder + "文库_" + k + ".txt".
inline Text PageFilePath(const JobState& state, std::int32_t page) {
  return state.pageFolder +
         NameForPath("\xCE\xC4\xBF\xE2_" + IntegerToText(page) + ".txt");  // 文库_
}

// The folder the job's files go below: the settings' output root, else the
// program's folder.
inline Text OutputRoot(const JobState& state) {
  return state.outputRoot.empty() ? ProgramDirectory() : state.outputRoot;
}

// Safe from any worker.
inline void NoteFailedPage(JobState& state, std::int32_t page) {
  std::lock_guard lock(state.resultMutex);
  state.result.failedPages.push_back(page);
}

// Sorted ascending, without duplicates.
inline std::vector<std::int32_t> FailedPages(JobState& state) {
  std::lock_guard lock(state.resultMutex);
  std::vector<std::int32_t> pages = state.result.failedPages;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

}  // namespace tessaly
