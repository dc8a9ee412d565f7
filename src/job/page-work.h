// The job's side of the page workers: claiming pages from its queue,
// keeping each page's file in the job's private folder, and the progress.
#pragma once

#include <cstdint>

#include "job/job-state.h"
#include "pagetext/page-decode.h"
#include "pagetext/page-worker.h"

namespace tessaly {

class JobPageWork : public PageWork {
 public:
  explicit JobPageWork(JobContext& ctx) : ctx_(ctx) {}

  // JobState::ClaimNextPage, which a stop ends.
  std::int32_t ClaimNextPage() override;
  Text PageAddress(std::int32_t page) const override;
  PageOptions Options() const override;
  // Records a page that could not be read, writes the page file (empty for
  // such a page) and always advances the progress.
  void ReportPage(std::int32_t page, const Text& file, PageOutcome outcome) override;
  CancelTokenPtr WaitCancel() const override { return ctx_.state.jobCancel; }

 private:
  JobContext& ctx_;
};

// One page of the job, as a worker decodes it.
PageOutcome DecodePage(JobContext& ctx, std::int32_t page,
                       const PageFetchPolicy& policy = PageFetchPolicy{});

// The worker's thread entry. Its starter has already added it to
// ActiveWorkerCount (so a wait begun before the thread first runs still covers
// it); the worker takes itself away as its very last use of the job state.
void RunPageWorker(JobContext& ctx);

// The progress step of a finished page, under progressLock: its PageDone
// (unless a stop has begun) and Progress, then pagesDone.
void AdvancePageProgress(JobContext& ctx, const PageDoneEvent& page);

}  // namespace tessaly
