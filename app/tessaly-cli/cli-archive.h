// --download-archive: the ids of the documents fetched completely, one a
// line, so that a later run skips them.
#pragma once

#include <set>
#include <string>

namespace tessaly::cli {

// The document id an address names (".../view/ID.html"), or "" when it names
// none; the same address then goes to the service to learn it.
std::string DocIdOfAddress(const std::string& address);

class DownloadArchive {
 public:
  // Reads the ids `path` lists; a missing file lists none. False with `error`
  // set when it cannot be read.
  bool Load(const std::string& path, std::string& error);
  bool Contains(const std::string& docId) const;
  // Adds the id, as one line written at once at the file's end: other runs
  // appending to the same file at the same time lose none of theirs.
  bool Record(const std::string& docId, std::string& error);

 private:
  std::string path_;
  std::set<std::string> ids_;
};

}  // namespace tessaly::cli
