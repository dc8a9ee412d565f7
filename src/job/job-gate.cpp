/*
 * Holds the job's stop gate and its page queue. A stop sets stopRequested under effectMutex and
 * then cancels the job's token, and each page worker claims pages from pendingPages_ under
 * pageLock_. Failed output and changes to the result text are recorded here, and listeners are
 * told of them. ResetJobRun clears all of this before the next job thread starts.
 */
#include "job/job-gate.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "job/job-texts.h"
#include "platform/codepage.h"
#include "support/file-names.h"

namespace tessaly {

bool RequestJobStop(JobState& state) {
  // The token is copied under the lock and cancelled after the lock is released, so Cancel runs
  // without effectMutex held.
  CancelTokenPtr token;
  {
    std::lock_guard lock(state.effectMutex);
    // A second stop, or one after the final reset, changes nothing and cancels nothing.
    if (state.finished || JobStopped(state)) return false;
    state.stopRequested.store(true, std::memory_order_release);
    token = state.jobCancel;
  }
  if (token) token->Cancel();
  return true;
}

void JobState::OpenPageQueue() {
  std::lock_guard lock(pageLock_);
  pendingPages_.clear();
  pageQueueOpen_ = true;
}

void JobState::FillPageQueue(std::int32_t pageCount) {
  std::lock_guard lock(pageLock_);
  pendingPages_.clear();
  for (std::int32_t k = 1; k <= pageCount; ++k) pendingPages_.push_back(k);
}

void JobState::FillPageQueue(const std::vector<std::int32_t>& pages) {
  std::lock_guard lock(pageLock_);
  pendingPages_ = pages;
}

// Because the pause happens inside pageLock_, claims from all workers are spaced at least
// kClaimPause apart. Entries marked -1 are skipped and left in place, so a cancelled queue
// {-1,-1,-1} gives -1 on every claim.
std::int32_t JobState::ClaimNextPage(const std::function<bool()>& stopped) {
  if (stopped && stopped()) return -1;
  std::lock_guard lock(pageLock_);
  if (!pageQueueOpen_) return -1;
  std::this_thread::sleep_for(kClaimPause);
  // A stop that came while this claim waited for the lock ends it too.
  if (stopped && stopped()) return -1;
  auto it = std::find_if(pendingPages_.begin(), pendingPages_.end(),
                         [](std::int32_t p) { return p != -1; });
  if (it == pendingPages_.end()) return -1;
  const std::int32_t page = *it;
  pendingPages_.erase(it);
  return page;
}

// Entries are marked -1 rather than erased, so the claims that follow find nothing.
void JobState::CancelPendingPages() {
  std::lock_guard lock(pageLock_);
  for (auto& page : pendingPages_) page = -1;
}

void JobState::ClosePageQueue() {
  std::lock_guard lock(pageLock_);
  pageQueueOpen_ = false;
}

bool JobState::PageQueueOpen() const {
  std::lock_guard lock(pageLock_);
  return pageQueueOpen_;
}

void NoteOutputFailure(JobContext& ctx, const Text& path, int error) {
  JobState& state = ctx.state;
  // An error of 0 still produces a readable reason. The reason is kept as UTF-8 for the record and
  // the event, and converted to GBK only for the result text.
  const std::string reason = error != 0 ? std::strerror(error) : "unknown error";
  {
    std::lock_guard lock(state.resultMutex);
    state.result.outputFailures.push_back(path + ": " + reason);
  }
  ctx.events.OutputFailed({path, reason});
  AppendResultText(ctx, "\r\n" + Text(texts::kCannotSave) + PathForDisplay(path) +
                            Text(texts::kReasonOpen) + Utf8ToGbk(reason) +
                            Text(texts::kReasonClose));
}

void AppendResultText(JobContext& ctx, const Text& piece) {
  if (piece.empty()) return;
  ctx.state.text += piece;
  ctx.events.TextChanged({piece, false});
}

void ReplaceResultText(JobContext& ctx, const Text& text) {
  // An unchanged text sends no TextChanged event.
  if (ctx.state.text == text) return;
  ctx.state.text = text;
  ctx.events.TextChanged({text, true});
}

void ResetJobRun(JobState& state) {
  std::lock_guard lock(state.effectMutex);
  state.stopRequested.store(false, std::memory_order_release);
  state.finished = false;
  state.jobCancel = MakeCancelToken();
  state.text.clear();
  // resultMutex is taken while effectMutex is still held, so both locks are always acquired in
  // that order.
  std::lock_guard resultLock(state.resultMutex);
  state.result = JobResult{};
}

}  // namespace tessaly
