/*
 * Keeps a paged job's finished pages in an owner-only folder named after the document id. The
 * folder holds a "job" record with the page count and the clean-up options. When the folder is
 * reopened, a record that cannot be read or that differs causes the folder to be removed and
 * remade, so pages produced under other options are never reused.
 */
#include "job/page-cache.h"

#include <cerrno>

#include "job/image-files.h"
#include "platform/system-files.h"
#include "support/file-system.h"

namespace tessaly {

namespace {

constexpr char kRecordName[] = "job";

// For example, 12 pages with blank lines deleted and no trimming gives "tessaly pages 1\npages
// 12\nblank 1\ntrim 0\n".
Text Record(const PageCacheOptions& options) {
  return "tessaly pages 1\npages " + IntegerToText(options.pageCount) + "\nblank " +
         (options.deleteBlankLines ? "1" : "0") + "\ntrim " + (options.trimLines ? "1" : "0") +
         "\n";
}

// Only 1 to 64 ASCII letters, digits, '-' or '_' are allowed, so an id can never contain a
// separator or "..".
bool IdCanNameFolder(const Text& docId) {
  if (docId.empty() || docId.size() > 64) return false;
  for (const char c : docId) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string Refusal(int error) {
  if (error == EACCES) return "others may enter the folder";
  return PictureFolderRefusal(error);
}

}  // namespace

Text PageCacheFolder(const Text& outputRoot, const Text& docId) {
  // An empty result means no cache is used, and OpenPageCache then returns no refusal.
  if (!IdCanNameFolder(docId) || outputRoot.empty()) return {};
  Text root = outputRoot;
  if (!EndsWith(root, kPathSeparator)) root += kPathSeparator;
  return root + ".tessaly-pages-" + docId;
}

OpenedPageCache OpenPageCache(const Text& outputRoot, const Text& docId,
                              const PageCacheOptions& options) {
  OpenedPageCache opened;
  const Text folder = PageCacheFolder(outputRoot, docId);
  if (folder.empty()) return opened;
  const std::string systemPath = ToSystemPath(folder);
  bool created = false;
  int error = sys::MakePrivateDirectoryAt(systemPath, created);
  const Text record = Record(options);
  const Text recordPath = folder + Text(kPathSeparator) + kRecordName;
  // The folder already existed, so its record must match exactly before its pages are used.
  if (error == 0 && !created) {
    Bytes kept;
    if (!ReadWholeFile(recordPath, kept) || kept != record) {
      // Only after the checks above, so a planted link is never followed here.
      sys::RemoveFileOrFlatFolder(systemPath);
      error = sys::MakePrivateDirectoryAt(systemPath, created);
    }
  }
  if (error != 0) {
    opened.refusal = Refusal(error);
    opened.refusedPath = folder;
    return opened;
  }
  // A folder without its record would never match later, so it is removed.
  if (created && !WriteWholeFile(recordPath, record)) {
    sys::RemoveFileOrFlatFolder(systemPath);
    opened.refusal = "the folder cannot be written";
    opened.refusedPath = folder;
    return opened;
  }
  opened.folder = folder + Text(kPathSeparator);
  return opened;
}

bool KeepCachedPage(const Text& pagePath, const std::string& text) {
  // Any stale ".part" file left by an earlier run is deleted first. If the rename fails, the
  // ".part" file is removed and the page is not kept.
  const Text part = pagePath + ".part";
  DeleteFile(part);
  if (!WriteWholeFile(part, text)) return false;
  if (RenameToFullPath(part, pagePath)) return true;
  DeleteFile(part);
  return false;
}

void RemovePageCache(const Text& folder) {
  if (folder.empty()) return;
  Text path = folder;
  while (path.size() > 1 && EndsWith(path, kPathSeparator)) path.pop_back();
  sys::RemoveFileOrFlatFolder(ToSystemPath(path));
}

}  // namespace tessaly
