// The pictures of a paged document, sized and fetched ahead of their saving.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "support/text.h"

namespace tessaly {

// The pictures of a paged document, sized and then fetched ahead on threads of
// their own, so that a slow link is waited on while the page text is being
// extracted rather than after it. Made on the job thread (its stop ends them).
class PagePictures {
 public:
  struct Picture {
    bool fetched = false;
    Bytes bytes;
  };

  // Asks for the sizes of `candidates` (KeepLargePictures) on up to `threads`
  // threads, then fetches the kept ones on as many, at most `threads` beyond
  // the one last taken, so memory stays bounded however slow one of them is.
  PagePictures(TextList candidates, int threads, std::function<bool()> stopping);
  ~PagePictures();
  PagePictures(const PagePictures&) = delete;
  PagePictures& operator=(const PagePictures&) = delete;

  // The kept addresses in list order, once every size has been asked for (or a
  // stop ended the asking).
  TextList Kept();
  // Kept picture `index` (0-based), once it has been fetched or has failed;
  // called for 0, 1, 2, ... in turn.
  Picture Take(std::size_t index);

 private:
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace tessaly
