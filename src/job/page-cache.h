// A paged job's finished pages, kept under the output root when the job may be
// taken up again, so that a later run asks only for the pages still missing.
//
// One folder per document, ".tessaly-pages-<docId>", owner-only. It is trusted
// only when it is a real folder of this user that no one else may enter: a
// link, another user's folder or a wider mode is refused, and the job then
// keeps its pages in a private temporary folder as a plain run does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/text.h"

namespace tessaly {

struct PageCacheOptions {
  std::int32_t pageCount = 0;
  bool deleteBlankLines = false;
  bool trimLines = false;
};

struct OpenedPageCache {
  Text folder;  // ends in the separator; empty when refused
  // Why the folder was not used (UTF-8); empty when it was, or when the
  // document id cannot name a folder.
  std::string refusal;
  Text refusedPath;
};

// The cache folder of a document below `outputRoot`, without the trailing
// separator; empty when `docId` cannot be part of a name.
Text PageCacheFolder(const Text& outputRoot, const Text& docId);

// Makes or reopens the cache. Pages kept for other options (another page count,
// other clean-up) could not give the same text: they are dropped first.
OpenedPageCache OpenPageCache(const Text& outputRoot, const Text& docId,
                              const PageCacheOptions& options);

// Keeps a finished page: written beside its name, then renamed, so that a run
// ended abruptly never leaves half a page under the page's own name.
bool KeepCachedPage(const Text& pagePath, const std::string& text);

// Where a page that could not be read is kept: joined, but not taken as done.
inline Text UnreadPagePath(const Text& pagePath) { return pagePath + ".unread"; }

// Removes the cache folder with the files in it.
void RemovePageCache(const Text& folder);

}  // namespace tessaly
