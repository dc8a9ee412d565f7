#include "pagetext/page-worker.h"

#include "pagetext/page-decode.h"

namespace tessaly {

void PageWorker(PageWork& work, const PageFetchPolicy& policy) {
  for (;;) {
    const std::int32_t page = work.ClaimNextPage();
    if (page == -1) break;
    DecodePage(work, page, policy);
  }
}

}  // namespace tessaly
