/*
 * Runs one job on the job thread. PrepareJob resets the state from the settings, ProbeDocument
 * finds the document's kind and fills the address lists, and RunJob does the work for that kind.
 * For a paged document the pictures are sized and fetched by a PagePictures made before the text
 * is assembled, then saved and, if asked for, put into a PDF. Every path, including a failed
 * preparation, ends in FinishJob.
 */
#include "job/run-job.h"

#include <algorithm>
#include <optional>

#include "analysis/document-probe.h"
#include "analysis/service-host.h"
#include "job/job-gate.h"
#include "job/job-texts.h"
#include "job/page-image-saving.h"
#include "job/page-text-assembly.h"
#include "job/picture-pdf-writing.h"
#include "job/text-document-download.h"

namespace tessaly {

// Four lines are built: a heading, the request address for this docId with the format query, the
// same address with the example query, and a note.
TextList SlideInstructions(const Text& docId) {
  const Text request = "http://" + ServiceHost() + "/browse/getrequest?doc_id=";
  return {Text(texts::kSlideHeading),
          Text(texts::kSlideFormat) + request + docId + Text(texts::kSlideFormatQuery),
          Text(texts::kSlideExample) + request + docId + Text(texts::kSlideExampleQuery),
          Text(texts::kSlideNote)};
}

// Returns false when a stop has already begun, and the state is then left as it was.
bool PrepareJob(JobContext& ctx, const JobSettings& settings) {
  JobState& state = ctx.state;
  return UnlessStopped(state, [&] {
    state.OpenPageQueue();
    state.outputRoot = settings.outputRoot;
    state.maxPages = settings.maxPages;
    state.resume = settings.resume;
    state.pageCache = false;
    state.deleteBlankLines = settings.deleteBlankLines;
    state.trimLines = settings.trimLines;
    state.extractImages = settings.extractImages;
    state.writePdf = settings.writePdf;
    state.pdfPath = settings.pdfPath;
    state.pictureFiles.clear();
    state.pageFetch = settings.pageFetch;
    state.progressPercent = 0;
    state.pageCount = 0;
    state.pagesDone = 0;
    state.ActiveWorkerCount.store(0, std::memory_order_release);
    // No thread count would mean no worker at all and a silently empty result.
    state.threadCount = std::clamp(settings.threads, 1, 20);
    // There is one empty handle per possible worker. AssemblePageText fills slot j-1 for worker j
    // and may start fewer workers.
    state.workerThreads.assign(static_cast<std::size_t>(state.threadCount), ThreadHandle{});
    ctx.events.Started();
  });
}

FinishedEvent JobSummary(JobState& state) {
  FinishedEvent summary;
  summary.text = state.text;
  summary.docId = state.docId;
  summary.title = state.title;
  summary.pageCount = state.pageCount;
  summary.pageAddresses = state.PageAddressList;
  summary.pictureAddresses = state.ImageAddressList;
  // This is taken before resultMutex is locked. The rest of the result is then copied under a
  // single lock, so it is read as a whole.
  summary.failedPages = FailedPages(state);
  std::lock_guard lock(state.resultMutex);
  const JobResult& result = state.result;
  summary.unfetchedPages = result.unfetchedPages;
  summary.kind = result.kind;
  summary.reason = result.failureReason;
  summary.downloadFailure = result.downloadFailureReason;
  summary.failedPictures = result.failedImages;
  summary.workersStarted = result.workersStarted;
  summary.pictureFolder = result.imageFolder;
  summary.savedFile = result.savedFile;
  summary.pdfFile = result.pdfFile;
  summary.picturesLeftOut = result.picturesLeftOut;
  summary.filesWritten = result.filesWritten;
  summary.filesNotWritten = result.outputFailures;
  summary.furtherFilesNotWritten = result.furtherOutputFailures;
  summary.notes = result.notes;
  // The first matching case wins. A stop outweighs a failure, and a failure outweighs missing
  // pages or pictures, so a stopped job with failed pages is reported as Stopped.
  if (JobStopped(state)) {
    summary.outcome = JobOutcome::Stopped;
  } else if (result.kind == ProbeKind::Failed || !result.downloadFailureReason.empty()) {
    summary.outcome = JobOutcome::Failed;
  } else if (!summary.failedPages.empty() || !summary.unfetchedPages.Empty() ||
             result.failedImages > 0) {
    summary.outcome = JobOutcome::Partial;
  } else {
    summary.outcome = JobOutcome::Done;
  }
  return summary;
}

void FinishJob(JobContext& ctx) {
  JobState& state = ctx.state;
  // The pages' threads are joined here, by the job thread that started them.
  state.workerThreads.clear();
  state.ClosePageQueue();
  // finished is set only when no stop has begun. Either way, Finished is sent exactly once, inside
  // UnlessStopped or after it.
  const bool reset = UnlessStopped(state, [&] {
    state.finished = true;
    ctx.events.Finished(JobSummary(state));
  });
  // The stop's side has shown its own end already; the listeners still learn it.
  if (!reset) ctx.events.Finished(JobSummary(state));
}

ProbeKind ProbeDocument(JobContext& ctx, const Text& documentAddress, TextList* pictureCandidates) {
  JobState& state = ctx.state;
  ProbeOptions options;
  options.wantImages = state.extractImages;
  // When a candidates list is asked for, the probe does not size the pictures; PagePictures sizes
  // them later with KeepLargePictures.
  options.picturesUnsized = pictureCandidates != nullptr;
  options.probeThreads = state.threadCount;
  options.stopping = [&state] { return JobStopped(state); };
  options.maxPages = state.maxPages;
  state.PageAddressList.clear();
  DocumentInfo info = DocumentProbe(documentAddress, options);
  state.docId = std::move(info.docId);
  state.title = std::move(info.title);
  // The other lists stay as they were unless this document fills them.
  if (info.kind == ProbeKind::TextDocument)
    state.textDocumentAddress = std::move(info.textDocumentAddress);
  // This is replaced for every kind, so a document without pages leaves the list empty.
  state.PageAddressList = std::move(info.pageAddresses);
  // When pictures are not wanted, ImageAddressList keeps its earlier contents and the candidates
  // stay empty.
  if (info.kind == ProbeKind::PagedDocument && state.extractImages) {
    state.ImageAddressList = std::move(info.imageAddresses);
    if (pictureCandidates) *pictureCandidates = std::move(info.pictureCandidates);
  }
  if (info.kind == ProbeKind::Failed) {
    std::lock_guard lock(state.resultMutex);
    state.result.failureReason = std::move(info.failureReason);
  }
  if (info.kind == ProbeKind::PagedDocument) {
    std::lock_guard lock(state.resultMutex);
    state.result.unfetchedPages = info.unfetchedPages;
  }
  return info.kind;
}

void RunJob(JobContext& ctx, const JobSettings& settings) {
  JobState& state = ctx.state;
  // Makes jobCancel this thread's current token; PagePictures and its fetcher read it with
  // CurrentCancelToken, so the job's stop cancels them.
  ScopedCancelToken cancelGuard(state.jobCancel);
  // A job stopped before it began still sends its Finished.
  if (!PrepareJob(ctx, settings)) {
    FinishJob(ctx);
    return;
  }

  TextList pictureCandidates;
  const ProbeKind kind = ProbeDocument(ctx, settings.address, &pictureCandidates);
  {
    std::lock_guard lock(state.resultMutex);
    state.result.kind = kind;
  }
  UnlessStopped(state, [&] {
    // The picture count is of unsized candidates, before any of them is dropped by size.
    ctx.events.Probed({kind, state.docId, state.title,
                       static_cast<std::int32_t>(state.PageAddressList.size()),
                       static_cast<std::int32_t>(pictureCandidates.size())});
  });

  if (!JobStopped(state)) {
    switch (kind) {
      case ProbeKind::Failed: {
        std::string reason;
        {
          std::lock_guard lock(state.resultMutex);
          reason = state.result.failureReason;
        }
        // CouldNotRead is given a check that turns false once a stop begins.
        ctx.events.CouldNotRead(reason, [&state] { return !JobStopped(state); });
        UnlessStopped(state, [&] { ReplaceResultText(ctx, Text(texts::kFailed)); });
        break;
      }
      case ProbeKind::SlideDocument:
        UnlessStopped(state, [&] {
          for (const Text& piece : SlideInstructions(state.docId)) AppendResultText(ctx, piece);
        });
        break;
      case ProbeKind::TextDocument:
        DownloadTextDocument(ctx, state.textDocumentAddress);
        break;
      case ProbeKind::PagedDocument: {
        // Sized and fetched ahead while the workers extract the text, which the
        // claim pacing, not the link, holds back.
        std::optional<PagePictures> pictures;
        if (state.extractImages)
          pictures.emplace(std::move(pictureCandidates), state.threadCount,
                           [&state] { return JobStopped(state); });
        AssemblePageText(ctx);
        if (pictures) {
          // Waits until every size has been asked for. The kept list replaces the probe's picture
          // addresses, and SavePageImages reads it from there.
          state.ImageAddressList = pictures->Kept();
          if (!JobStopped(state) && !state.ImageAddressList.empty()) {
            // pictures is destroyed at the end of this case, which cancels and joins any fetch
            // still running, also when nothing is saved.
            SavePageImages(ctx, *pictures);
            if (state.writePdf) WritePicturePdf(ctx);
          }
        }
        break;
      }
    }
  }
  FinishJob(ctx);
}

}  // namespace tessaly
