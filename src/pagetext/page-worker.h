// The page workers: each claims the next pending page and decodes it until no
// page is left. What a worker needs of its job is the PageWork interface; the
// job implements it.
#pragma once

#include <chrono>
#include <cstdint>

#include "support/text.h"
#include "web/cancel-token.h"

namespace tessaly {

// Held inside the job's page lock by every claim, so claims follow one another
// at least this far apart.
inline constexpr std::chrono::milliseconds kClaimPause{10};

// What became of a page. Only a blank page and a page with text count as read.
enum class PageOutcome {
  kText,        // the page file holds the page's lines
  kBlank,       // the item list was there but gave no line
  kNoAnswer,    // no complete response within the attempts
  kHttpError,   // a status outside 200..299
  kNoItemList,  // a response without the item list
};

struct PageOptions {
  bool deleteBlankLines = false;
  bool trimLines = false;
};

class PageWork {
 public:
  virtual ~PageWork() = default;
  // The next pending page, -1 when none is left or a stop has begun. Claims
  // are paced by kClaimPause under the job's page lock.
  virtual std::int32_t ClaimNextPage() = 0;
  // The content address of page k; "" for a page the job does not know.
  virtual Text PageAddress(std::int32_t page) const = 0;
  virtual PageOptions Options() const = 0;
  // The page's file text (empty for a page that could not be read) and what
  // became of it; the job keeps the file, notes a failure and shows progress.
  virtual void ReportPage(std::int32_t page, const Text& file, PageOutcome outcome) = 0;
  // Ends a wait a busy server asked for (retry-after.h), besides the thread's
  // own token: a stop lets a page being fetched finish, but not wait.
  virtual CancelTokenPtr WaitCancel() const { return nullptr; }
};

struct PageFetchPolicy {
  int attempts = 3;
  double attemptSeconds = 5.0;
};

// Claims and decodes pages until none is left.
void PageWorker(PageWork& work, const PageFetchPolicy& policy = PageFetchPolicy{});

}  // namespace tessaly
