#include "job/page-work.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "job/job-gate.h"
#include "job/page-cache.h"
#include "support/file-system.h"
#include "support/progress-math.h"

namespace tessaly {

std::int32_t JobPageWork::ClaimNextPage() {
  JobState& state = ctx_.state;
  return state.ClaimNextPage([&state] { return JobStopped(state); });
}

Text JobPageWork::PageAddress(std::int32_t page) const {
  const TextList& list = ctx_.state.PageAddressList;
  if (page < 1 || static_cast<std::size_t>(page) > list.size()) return {};
  return list[static_cast<std::size_t>(page - 1)];
}

PageOptions JobPageWork::Options() const {
  return {ctx_.state.deleteBlankLines, ctx_.state.trimLines};
}

void JobPageWork::ReportPage(std::int32_t page, const Text& file, PageOutcome outcome) {
  JobState& state = ctx_.state;
  if (outcome != PageOutcome::kText && outcome != PageOutcome::kBlank) NoteFailedPage(state, page);
  const bool read = outcome == PageOutcome::kText || outcome == PageOutcome::kBlank;
  // The folder is the job's private one, so the fixed name cannot be a planted link.
  bool kept = false;
  if (state.pageCache) {
    // A page not read is joined as a plain run would join it, but a later run
    // asks for it again.
    const Text path = PageFilePath(state, page);
    kept = KeepCachedPage(read ? path : UnreadPagePath(path), file);
  } else {
    kept = !state.pageFolder.empty() && WriteWholeFile(PageFilePath(state, page), file);
  }
  // What the join will find of this page, told now.
  AdvancePageProgress(ctx_, {page, kept ? file : Text(), read});
}

PageOutcome DecodePage(JobContext& ctx, std::int32_t page, const PageFetchPolicy& policy) {
  JobPageWork work(ctx);
  return DecodePage(work, page, policy);
}

void RunPageWorker(JobContext& ctx) {
  {
    JobPageWork work(ctx);
    PageWorker(work, ctx.state.pageFetch);
  }
  // Ending by returning: the thread's owner joins it once the count is 0.
  ctx.state.ActiveWorkerCount.fetch_sub(1, std::memory_order_acq_rel);
}

void AdvancePageProgress(JobContext& ctx, const PageDoneEvent& page) {
  JobState& state = ctx.state;
  std::lock_guard lock(state.progressLock);
  const std::int32_t done = state.pagesDone + 1;
  const std::int32_t count = state.pageCount;
  state.progressPercent = count > 0 ? PercentOf(done, count) : 100;
  UnlessStopped(state, [&] { ctx.events.PageDone(page); });
  // Still shown while a stop waits for the busy pages, as the bar runs on.
  ctx.events.Progress({JobPhase::Pages, done, count, state.progressPercent});
  state.pagesDone = done;
}

}  // namespace tessaly
