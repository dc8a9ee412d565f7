#include "pagetext/page-worker.h"

#include "pagetext/page-decode.h"
#include "web/request-object.h"

namespace tessaly {

void PageWorker(PageWork& work, const PageFetchPolicy& policy) {
  // One request object for all of the worker's pages keeps its connection.
  HttpRequestObject request;
  for (;;) {
    const std::int32_t page = work.ClaimNextPage();
    if (page == -1) break;
    DecodePage(work, page, policy, request);
  }
}

}  // namespace tessaly
