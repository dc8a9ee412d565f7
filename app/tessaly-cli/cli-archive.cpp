/*
 * Keeps the set of document ids that a download archive file lists, and appends new ones to it.
 * DocIdOfAddress takes an id from a document address. Load must run first: it sets the path that
 * Record later appends to, and it fills the in-memory set that Contains checks. Record writes the
 * line before it adds the id to the set, so after each success the file and the set agree.
 */
#include "cli-archive.h"

#include <cerrno>
#include <cstring>

#include "cli-messages.h"
#include "platform/file-streams.h"
#include "platform/system-files.h"

namespace tessaly::cli {

std::string DocIdOfAddress(const std::string& address) {
  // Example: ".../view/abc12.html" gives "abc12". The 6 skips the length of "/view/", and only the
  // first "/view/" in the address is used.
  const std::size_t view = address.find("/view/");
  if (view == std::string::npos) return "";
  const std::size_t start = view + 6;
  const std::size_t end = address.find(".html", start);
  if (end == std::string::npos || end == start) return "";
  const std::string id = address.substr(start, end - start);
  // Any slash, query or fragment sign, space or control byte inside the id rejects the whole
  // address, so ".../view/a/b.html" gives "".
  for (char c : id)
    if (c == '/' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ') return "";
  return id;
}

bool DownloadArchive::Load(const std::string& path, std::string& error) {
  path_ = path;
  ids_.clear();
  std::string contents;
  if (!sys::ReadWholeFile(path, contents)) {
    // A missing archive counts as an empty one: the result is true with no ids, and path_ is still
    // set for Record.
    if (errno == ENOENT) return true;
    error = Fill(_("cannot read the archive {1}: {2}"), {path, std::strerror(errno)});
    return false;
  }
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    // Trailing CR, spaces and tabs are dropped, so a CR LF file and stray padding give the same
    // id; leading ones are kept.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    // A line another run is still writing has no end yet: it counts once whole.
    if (!line.empty() && end < contents.size()) ids_.insert(line);
    start = end + 1;
  }
  return true;
}

bool DownloadArchive::Contains(const std::string& docId) const {
  return !docId.empty() && ids_.count(docId) > 0;
}

bool DownloadArchive::Record(const std::string& docId, std::string& error) {
  if (docId.empty() || Contains(docId)) return true;
  const int failure = sys::AppendToFile(path_, docId + "\n");
  if (failure != 0) {
    error = path_ + ": " + std::strerror(failure);
    return false;
  }
  ids_.insert(docId);
  return true;
}

}  // namespace tessaly::cli
