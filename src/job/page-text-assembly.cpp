#include "job/page-text-assembly.h"

#include <thread>

#include "job/job-gate.h"
#include "job/page-cache.h"
#include "job/page-work.h"
#include "support/file-system.h"
#include "support/leftovers.h"

namespace tessaly {

namespace {

void WaitForWorkers(const JobState& state, bool untilStopped) {
  while (state.ActiveWorkerCount.load(std::memory_order_acquire) != 0) {
    if (untilStopped && JobStopped(state)) return;
    std::this_thread::sleep_for(kPollPause);
  }
}

// Only once no worker can write there any more.
void RemovePageFolder(JobState& state) {
  if (state.pageFolder.empty()) return;
  for (std::int32_t k = 1; k <= state.pageCount; ++k) DeleteFile(PageFilePath(state, k));
  RemoveDirectory(state.pageFolder);
  ForgetLeftover(state.pageFolder);
  state.pageFolder.clear();
}

void KeepCacheForLater(JobState& state) {
  std::lock_guard lock(state.resultMutex);
  state.result.notes.push_back("finished pages kept for a resumed run in " + state.pageFolder);
  state.pageFolder.clear();
}

void OpenCache(JobContext& ctx) {
  JobState& state = ctx.state;
  const OpenedPageCache cache = OpenPageCache(
      OutputRoot(state), state.docId, {state.pageCount, state.deleteBlankLines, state.trimLines});
  if (!cache.refusal.empty())
    UnlessStopped(state, [&] { ctx.events.FolderRefused({cache.refusedPath, cache.refusal}); });
  if (cache.folder.empty()) return;
  state.pageFolder = cache.folder;
  state.pageCache = true;
}

// Reports the pages an earlier run kept as done, in page order, and queues
// the others; returns how many are queued.
std::int32_t TakeUpCachedPages(JobContext& ctx) {
  JobState& state = ctx.state;
  std::vector<std::int32_t> missing;
  for (std::int32_t k = 1; k <= state.pageCount; ++k) {
    const Text path = PageFilePath(state, k);
    Bytes contents;
    if (!ReadWholeFile(path, contents)) {
      missing.push_back(k);
      continue;
    }
    AdvancePageProgress(ctx, {k, contents, true});
  }
  state.FillPageQueue(missing);
  return static_cast<std::int32_t>(missing.size());
}

}  // namespace

void AssemblePageText(JobContext& ctx) {
  JobState& state = ctx.state;

  bool queued = UnlessStopped(state, [&] {
    state.pageCount = static_cast<std::int32_t>(state.PageAddressList.size());
    state.FillPageQueue(state.pageCount);
  });
  if (!queued) return;

  state.pageFolder.clear();
  state.pageCache = false;
  if (state.pageCount > 0 && state.resume) OpenCache(ctx);
  std::int32_t toFetch = state.pageCount;
  if (state.pageCache) toFetch = TakeUpCachedPages(ctx);
  if (state.pageCount > 0 && !state.pageCache) {
    state.pageFolder = MakePrivateTempDirectory("tessaly-pages-");
    RegisterLeftover(state.pageFolder);
    if (state.pageFolder.empty()) {
      // No safe place for page files: every page counts as unread rather than
      // being written somewhere shared.
      for (std::int32_t k = 1; k <= state.pageCount; ++k) NoteFailedPage(state, k);
      toFetch = 0;
    }
  }
  if (toFetch < state.threadCount) state.threadCount = toFetch;

  for (std::int32_t j = 1; j <= state.threadCount; ++j) {
    bool started = UnlessStopped(state, [&] {
      // Counted before the thread exists, so the wait below always covers it.
      state.ActiveWorkerCount.fetch_add(1, std::memory_order_acq_rel);
      ThreadHandle handle = StartThread([ctx](std::int32_t) mutable { RunPageWorker(ctx); }, j);
      if (!handle) {
        state.ActiveWorkerCount.fetch_sub(1, std::memory_order_acq_rel);
        return;
      }
      state.workerThreads[static_cast<std::size_t>(j - 1)] = std::move(handle);
      std::lock_guard resultLock(state.resultMutex);
      ++state.result.workersStarted;
    });
    if (!started) break;
    std::this_thread::sleep_for(kWorkerStartPause);
  }

  WaitForWorkers(state, true);
  if (JobStopped(state)) {
    WaitForWorkers(state, false);
    // The files of a stopped job are of no use to anyone, unless a later run
    // is to take the job up.
    if (state.pageCache) {
      KeepCacheForLater(state);
    } else {
      RemovePageFolder(state);
    }
    return;
  }

  const std::int64_t pages = state.pageCount;
  UnlessStopped(state, [&] { ctx.events.Progress({JobPhase::Joining, 0, pages, 0}); });
  bool complete = true;
  for (std::int32_t k = 1; k <= state.pageCount; ++k) {
    bool joined = UnlessStopped(state, [&] {
      const Text path = PageFilePath(state, k);
      Bytes contents;
      if (ReadWholeFile(path, contents) ||
          (state.pageCache && ReadWholeFile(UnreadPagePath(path), contents)))
        AppendResultText(ctx, contents);
      // The cache's pages stay until the whole text is there.
      if (!state.pageCache) DeleteFile(path);
    });
    if (!joined) {
      complete = false;
      break;
    }
  }
  UnlessStopped(state, [&] { ctx.events.Progress({JobPhase::Joined, pages, pages, 100}); });
  if (state.pageCache) {
    // Pages not read stay missing in the cache, so a later run asks only for them.
    if (complete && FailedPages(state).empty()) {
      RemovePageCache(state.pageFolder);
      state.pageFolder.clear();
    } else {
      KeepCacheForLater(state);
    }
    return;
  }
  RemovePageFolder(state);
}

}  // namespace tessaly
