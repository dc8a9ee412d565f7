// One page of a paged document: fetch its content data, lay out its text and
// report the page's file text and outcome to the job.
#pragma once

#include <cstdint>

#include "pagetext/page-worker.h"
#include "support/text.h"

namespace tessaly {

class HttpRequestObject;

struct PageFetch {
  bool answered = false;
  int status = 0;
  Bytes body;  // up to the first zero byte
};

// A plain GET with the request object's own defaults, each attempt abandoned
// after attemptSeconds without a complete response. With `request` (used with
// its defaults, on one thread) the connection of its last request is kept.
// A 429 or 503 with Retry-After is waited out (until the thread's token or
// `waitCancel` is cancelled) and asked once more, beside the attempts.
PageFetch FetchPageContent(const Text& address, const PageFetchPolicy& policy);
PageFetch FetchPageContent(const Text& address, const PageFetchPolicy& policy,
                           HttpRequestObject& request, const CancelTokenPtr& waitCancel = nullptr);

// Fetches page k of the work, lays it out with the work's options and
// reports the file text (empty for a page that could not be read).
PageOutcome DecodePage(PageWork& work, std::int32_t page, const PageFetchPolicy& policy);
PageOutcome DecodePage(PageWork& work, std::int32_t page, const PageFetchPolicy& policy,
                       HttpRequestObject& request);

}  // namespace tessaly
