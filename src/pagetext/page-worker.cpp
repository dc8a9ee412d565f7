#include "pagetext/page-worker.h"

#include "pagetext/page-decode.h"

namespace tessaly {

void PageWorker(PageWork& work) {
  for (;;) {
    const std::int32_t page = work.ClaimNextPage();
    if (page == -1) break;
    DecodePage(work, page, PageFetchPolicy{});
  }
}

}  // namespace tessaly
