// What the view page says the document is, and so which way the job goes.
#pragma once

#include <cstdint>

namespace tessaly {

// The page count is the server's word: pages past this many are never asked
// for (a page claiming 10^12 pages would cost 2 * 10^10 batch fetches), and are
// reported as not fetched instead. Far above any real document.
inline constexpr std::int64_t kMaxPageCount = 100000;

// Pages first to last of a document; none when last < first.
struct PageSpan {
  std::int64_t first = 1;
  std::int64_t last = 0;

  bool Empty() const { return last < first; }
  std::int64_t Count() const { return Empty() ? 0 : last - first + 1; }
};

enum class ProbeKind : int {
  Failed = 0,
  PagedDocument = 1,
  TextDocument = 2,
  SlideDocument = 3,
};

}  // namespace tessaly
