// What a job is started with and what it reports. The job knows no window: a
// front end (the window's presenter, the command) listens to these events and
// shows them in its own way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/probe-kind.h"
#include "pagetext/page-worker.h"
#include "support/text.h"

namespace tessaly {

struct JobSettings {
  Text address;  // GBK, as typed
  int threads = 5;
  bool deleteBlankLines = true;
  bool trimLines = false;
  bool extractImages = false;
  // With pictures: also the pictures as one PDF, at pdfPath, or named after the
  // title beside the picture folder when that is empty; never over a file.
  bool writePdf = false;
  Text pdfPath;  // in the encoding of paths
  // Where 提取到的图片 and 提取出的文件 go; empty for the program's folder.
  Text outputRoot;
  // Attempts per page and the time each may take; the protocol's values,
  // shortened only by tests.
  PageFetchPolicy pageFetch;
  // Pages fetched at most (kMaxPageCount); lowered only by tests.
  std::int64_t maxPages = kMaxPageCount;
  // Keep what a later run needs to take the job up where it ended (a paged
  // document's finished pages below the output root), and take up what an
  // earlier run kept.
  bool resume = false;
};

// The stretch of the job a progress report belongs to.
enum class JobPhase {
  Pages,     // pages done of the page count
  Joining,   // the page texts are being put together in page order
  Joined,    // the text is complete
  Pictures,  // pictures handled of those kept (0 of M: saving begins)
  Opening,   // the downloaded file is renamed and opened
};

struct ProbedEvent {
  ProbeKind kind = ProbeKind::Failed;
  Text docId;
  Text title;
  std::int32_t pageCount = 0;     // page addresses found
  std::int32_t pictureCount = 0;  // picture candidates (with pictures wanted)
};

// A page's text as its worker finished it, in completion order. Empty for a
// blank page or one that could not be read (`read` false).
struct PageDoneEvent {
  std::int32_t number = 0;
  Text text;
  bool read = true;
};

struct ProgressEvent {
  JobPhase phase = JobPhase::Pages;
  std::int64_t done = 0;
  std::int64_t total = 0;
  int percent = 0;  // rounded, halves up
};

// The job's result text grew by `piece`, or became `piece` when `replaced`.
struct TextEvent {
  Text piece;
  bool replaced = false;
};

struct PictureSavedEvent {
  std::int64_t number = 0;  // the file's number
  Text path;
};

struct DownloadProgressEvent {
  std::int64_t bytes = 0;
  std::int64_t total = 0;  // 0 while the size is not known
  int percent = 0;
};

struct OutputFailedEvent {
  Text path;
  std::string reason;  // UTF-8
};

// A folder the job would have written into but would not trust (a link stands
// there, or another user's folder); what it does instead follows as usual.
struct FolderRefusedEvent {
  Text path;
  std::string reason;  // UTF-8
};

// A picture that is not in the PDF, by its place in the document's pictures.
struct PictureLeftOut {
  std::int64_t number = 0;
  std::string reason;  // UTF-8
};

enum class JobOutcome {
  Done,     // everything was extracted
  Partial,  // done, but pages or pictures could not be fetched (or were too many)
  Failed,   // the document could not be read, or its download failed
  Stopped,
};

struct FinishedEvent {
  JobOutcome outcome = JobOutcome::Failed;
  ProbeKind kind = ProbeKind::Failed;
  // Why the document could not be read (UTF-8), or why its download failed
  // (downloadFailure, GBK as the result text shows it).
  std::string reason;
  Text downloadFailure;
  Text text;  // the whole result text, GBK
  Text docId;
  Text title;
  std::int32_t pageCount = 0;
  TextList pageAddresses;
  TextList pictureAddresses;              // kept pictures, with pictures wanted
  std::vector<std::int32_t> failedPages;  // ascending
  // Pages the document has past the most a job fetches: never asked for, so
  // not read either.
  PageSpan unfetchedPages;
  std::int32_t failedPictures = 0;
  std::int32_t workersStarted = 0;
  Text pictureFolder;  // where pictures were saved
  Text savedFile;      // the downloaded file
  Text pdfFile;        // the pictures as one PDF
  std::vector<PictureLeftOut> picturesLeftOut;
  std::vector<Text> filesWritten;
  std::vector<std::string> filesNotWritten;  // "path: reason", UTF-8
  // Further files that could not be written, counted after the first of
  // their kind (which filesNotWritten names).
  std::int32_t furtherFilesNotWritten = 0;
  // What the user may want to know of how the job went, a line each (UTF-8).
  std::vector<std::string> notes;
};

// Called on the job's threads: the job thread and, for PageDone and Progress
// of pages, the page workers (one at a time). Once a stop has begun no event
// but Progress of pages finishing and Finished comes.
class JobEvents {
 public:
  virtual ~JobEvents() = default;
  virtual void Started() {}
  virtual void Probed(const ProbedEvent&) {}
  virtual void PageDone(const PageDoneEvent&) {}
  virtual void Progress(const ProgressEvent&) {}
  virtual void TextChanged(const TextEvent&) {}
  virtual void PictureSaved(const PictureSavedEvent&) {}
  virtual void DownloadProgress(const DownloadProgressEvent&) {}
  virtual void OutputFailed(const OutputFailedEvent&) {}
  virtual void FolderRefused(const FolderRefusedEvent&) {}
  // The document could not be read. The job goes on once this returns, so a
  // listener that asks its user waits for the answer; `stillWanted` turns
  // false once a stop has begun.
  virtual void CouldNotRead(const std::string& reason, const std::function<bool()>& stillWanted) {
    (void)reason;
    (void)stillWanted;
  }
  // A folder or file for the user to look at.
  virtual void Open(const Text& path) { (void)path; }
  // The last event of every job, a stopped one too.
  virtual void Finished(const FinishedEvent&) {}
};

}  // namespace tessaly
