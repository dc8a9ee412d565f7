// The file server of a plain-text document, on a TestServer: HEAD and ranged
// GET over a file held in memory, with the faults a download must survive
// scripted per file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "test-server.h"

namespace tessaly::sim {

struct ServedFile {
  std::string content;
  // The whole Content-Disposition value; none sent when empty.
  std::string contentDisposition;

  // false: every request, the range probe included, gets 200 and the whole file.
  bool rangeSupport = true;
  // false: a HEAD with a Range gets 200 as if it had none; GETs are unchanged.
  bool headRangeSupport = true;
  // false: HEAD without a Range gets 200 and no Content-Length.
  bool contentLength = true;
  // HEAD without a Range is never answered.
  bool stallSizeProbe = false;
  // A GET without a Range gets 200 and the file's length, then two bytes
  // every 250 ms, never all of it.
  bool trickleWholeFile = false;

  enum class RangeFault {
    kNone,
    kWholeFile200,  // ranged GETs get 200 and the whole file (the probe still 206)
    kShifted,       // 206 with the bytes (and Content-Range) from one byte later
    kShortBody,     // 206 with the right Content-Range but the last byte missing
  };
  RangeFault rangeFault = RangeFault::kNone;
  // GET ranges starting at these offsets are never answered the first time /
  // never at all.
  std::set<std::int64_t> stallOnce;
  std::set<std::int64_t> stallAlways;

  // The Content-Length a HEAD without a Range announces in place of the real
  // size (-1: the real size).
  std::int64_t announcedSize = -1;

  // Validators: with etag set, every answer carries ETag "\"<etag>[.k]\""
  // (W/ in front when weakEtag); with lastModified, a Last-Modified date
  // that differs per version.
  std::string etag;
  bool weakEtag = false;
  bool lastModified = false;
  // The file changes as the ranged GETs served reach each of these counts:
  // version k has every byte of `content` XORed with k and its own validators.
  std::vector<int> changeAfterRangedGets;
  // A request whose If-Range does not name the current version gets 200 and
  // the whole file; false ignores If-Range.
  bool honourIfRange = true;
};

class FileServer {
 public:
  // Registers nothing yet; the server must outlive this object's routes.
  explicit FileServer(TestServer& server) : server_(server) {}

  // Serves `file` at `path` (query ignored) and returns its http address.
  std::string Serve(const std::string& path, ServedFile file);

  // The requests recorded for `path`, in arrival order.
  std::vector<RecordedRequest> RequestsFor(const std::string& path) const;

 private:
  TestServer& server_;
};

// The reply for one request to `file`; exposed so other simulators can serve
// files the same way. `served` keeps track of stall-once ranges.
struct FileReplyState {
  std::mutex mutex;
  std::set<std::int64_t> stalledOnce;
  int rangedGets = 0;
  std::map<int, std::string> versions;  // content of version k > 0, made once
};
ScriptedReply FileReply(const ServedFile& file, FileReplyState& state,
                        const RecordedRequest& request);

}  // namespace tessaly::sim
