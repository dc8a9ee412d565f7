/*
 * Answers HEAD and GET requests for one in-memory file the way a range-capable web server would,
 * with scripted faults layered on top. FileReply parses the Range header and picks the file
 * version this request sees from a per-file count of ranged GETs. It then checks the ServedFile
 * switches in a fixed order: answers without a range, disabled range support, an If-Range
 * mismatch, stalls, the whole-file fault, 416, and finally a 206 slice. FileReplyState is shared
 * by every request to one file and is guarded by its mutex. FileServer::Serve binds one file and
 * one state to a route.
 */
#include "file-server.h"

#include <charconv>

namespace tessaly::sim {

namespace {

// Result of reading a Range header. present says the header was sent at all; valid says it was a
// single well-formed bytes range. A present but invalid range can later draw 416.
struct ParsedRange {
  bool present = false;
  bool valid = false;
  std::int64_t first = 0;
  std::int64_t last = -1;  // -1: open
};

// Accepts only a non-empty run of ASCII digits. from_chars then fails on values past int64, so an
// overflowing offset reads as malformed.
bool ParseNumber(std::string_view digits, std::int64_t& value) {
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc();
}

// Only the single form bytes=FIRST-[LAST] is understood. A suffix range such as bytes=-500, a list
// such as bytes=0-1,5-6, or another unit leaves valid false. bytes=9-3 is parsed but is invalid
// because last precedes first.
ParsedRange ParseRangeHeader(const RecordedRequest& request) {
  ParsedRange range;
  if (!request.HasHeader("Range")) return range;
  range.present = true;
  const std::string header = request.Header("Range");
  std::string_view value = header;
  constexpr std::string_view kUnit = "bytes=";
  if (value.substr(0, kUnit.size()) != kUnit) return range;
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos || !ParseNumber(value.substr(0, dash), range.first)) {
    return range;
  }
  const std::string_view tail = value.substr(dash + 1);
  if (!tail.empty() && !ParseNumber(tail, range.last)) return range;
  range.valid = range.last < 0 || range.last >= range.first;
  return range;
}

// Sets Content-Length by hand and turns off the automatic one, so a HEAD can announce the length
// of a body it then drops.
ScriptedReply WithLength(ScriptedReply reply, std::size_t length, bool head) {
  reply.headers.emplace_back("Content-Length", std::to_string(length));
  reply.addContentLength = false;
  if (head) reply.body.clear();
  return reply;
}

// Example: etag abc at version 2 gives "abc.2", or W/"abc.2" when weak. Version 0 keeps the bare
// tag, and an empty etag sends none.
std::string EtagOf(const ServedFile& file, int version) {
  if (file.etag.empty()) return {};
  const std::string tag = version == 0 ? file.etag : file.etag + "." + std::to_string(version);
  return (file.weakEtag ? "W/\"" : "\"") + tag + "\"";
}

// A fixed time that moves one minute per version, so each version's Last-Modified differs and an
// If-Range by date can tell the versions apart.
std::string LastModifiedOf(const ServedFile& file, int version) {
  if (!file.lastModified) return {};
  return "Sat, 12 Dec 2026 10:" + std::to_string(10 + version) + ":00 GMT";
}

}  // namespace

ScriptedReply FileReply(const ServedFile& file, FileReplyState& state,
                        const RecordedRequest& request) {
  const bool head = request.method == "HEAD";
  const ParsedRange range = ParseRangeHeader(request);

  // Which version this request sees; a ranged GET moves the count on.
  int version = 0;
  const std::string* current = &file.content;
  {
    std::lock_guard lock(state.mutex);
    // Counts the thresholds already reached before this request. With changeAfterRangedGets {2},
    // the first and second ranged GETs see version 0 and the third sees version 1.
    for (int after : file.changeAfterRangedGets) {
      if (state.rangedGets >= after) ++version;
    }
    // Only GETs with a Range header, valid or not, move the counter. HEAD probes and plain GETs
    // never change the file.
    if (!head && range.present) ++state.rangedGets;
    if (version > 0) {
      // Each version is built once, by XOR of every byte with k, and kept for later requests.
      // current points into the map, whose nodes stay in place as more versions are added.
      auto [at, made] = state.versions.try_emplace(version, file.content);
      if (made) {
        for (char& c : at->second) c = static_cast<char>(c ^ version);
      }
      current = &at->second;
    }
  }
  const std::string& content = *current;
  const std::string etag = EtagOf(file, version);
  const std::string lastModified = LastModifiedOf(file, version);
  const auto size = static_cast<std::int64_t>(content.size());

  auto withValidators = [&](ScriptedReply reply) {
    if (!etag.empty()) reply.headers.emplace_back("ETag", etag);
    if (!lastModified.empty()) reply.headers.emplace_back("Last-Modified", lastModified);
    return reply;
  };
  // Built only when sent: copying a large file per range request would cost
  // more than the transfer being measured.
  auto whole = [&] {
    ScriptedReply reply;
    reply.status = 200;
    // A HEAD keeps the body empty; the callers add its length through WithLength.
    if (!head) reply.body = content;
    if (!file.contentDisposition.empty()) {
      reply.headers.emplace_back("Content-Disposition", file.contentDisposition);
    }
    return withValidators(std::move(reply));
  };

  if (!range.present) {
    // A HEAD without a Range is the size probe, and stallSizeProbe leaves it unanswered.
    if (head && file.stallSizeProbe) return ScriptedReply::Stall();
    if (!head && file.trickleWholeFile) {
      // Announces the full length but sends only the two-byte piece at intervals, so the body
      // never completes.
      ScriptedReply reply = ScriptedReply::Stream("xx", std::chrono::milliseconds(250));
      reply.headers.emplace_back("Content-Length", std::to_string(content.size()));
      reply.addContentLength = false;
      return withValidators(std::move(reply));
    }
    // The empty HEAD body, with the automatic length turned off, leaves no Content-Length at all.
    if (head && !file.contentLength) {
      ScriptedReply reply = whole();
      reply.addContentLength = false;
      return reply;
    }
    // Announces announcedSize instead of the real size; GETs still carry the true bytes.
    if (head && file.announcedSize >= 0) {
      ScriptedReply reply = whole();
      reply.headers.emplace_back("Content-Length", std::to_string(file.announcedSize));
      reply.addContentLength = false;
      return reply;
    }
    return WithLength(whole(), content.size(), head);
  }
  // Without range support, the Range header is ignored and the whole file goes out with 200.
  if (!file.rangeSupport || (head && !file.headRangeSupport)) {
    return WithLength(whole(), content.size(), head);
  }
  // If-Range must equal the current ETag or Last-Modified text exactly. After a version change the
  // old validator no longer matches, so the client gets the whole new file.
  if (file.honourIfRange && request.HasHeader("If-Range")) {
    const std::string named = request.Header("If-Range");
    if (named != etag && named != lastModified) return WithLength(whole(), content.size(), head);
  }
  if (!head) {
    {
      std::lock_guard lock(state.mutex);
      // Stalls are keyed on the range's first offset. stallOnce records the offset in stalledOnce,
      // so only the first request for it hangs and a retry is served.
      if (file.stallAlways.count(range.first) != 0) return ScriptedReply::Stall();
      if (file.stallOnce.count(range.first) != 0 && state.stalledOnce.insert(range.first).second) {
        return ScriptedReply::Stall();
      }
    }
    // Only GETs get the whole-file fault, so the HEAD range probe still sees 206.
    if (file.rangeFault == ServedFile::RangeFault::kWholeFile200) {
      return WithLength(whole(), content.size(), false);
    }
  }
  // An empty file answers every range with 416, since any first offset is at least its size of 0.
  if (!range.valid || range.first >= size) {
    ScriptedReply refused = ScriptedReply::Status(416);
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }

  std::int64_t first = range.first;
  // An open or oversized end is clamped to the last byte. With 10 bytes, bytes=4- and bytes=4-20
  // both become 4-9.
  std::int64_t last = range.last < 0 || range.last >= size ? size - 1 : range.last;
  // With 10 bytes, 0-4 becomes 1-5 and 5-9 becomes 6-9. Content-Range names the shifted span, so
  // only the bytes' position is off.
  if (!head && file.rangeFault == ServedFile::RangeFault::kShifted && first + 1 < size) {
    ++first;
    if (last + 1 < size) ++last;
  }
  std::string body =
      content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
  // Content-Range still names the full span, while Content-Length, taken from the trimmed body, is
  // one less.
  if (!head && file.rangeFault == ServedFile::RangeFault::kShortBody && !body.empty()) {
    body.pop_back();
  }
  ScriptedReply partial;
  partial.status = 206;
  partial.headers.emplace_back("Accept-Ranges", "bytes");
  partial.headers.emplace_back(
      "Content-Range",
      "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  if (!file.contentDisposition.empty()) {
    partial.headers.emplace_back("Content-Disposition", file.contentDisposition);
  }
  const std::size_t length = body.size();
  partial.body = std::move(body);
  // For a HEAD the slice is dropped, but its length stays in Content-Length.
  return WithLength(withValidators(std::move(partial)), length, head);
}

std::string FileServer::Serve(const std::string& path, ServedFile file) {
  // The file and its state are captured by the route handler, so they live as long as the route.
  // Every request to this path shares one counter and one stall record.
  auto served = std::make_shared<const ServedFile>(std::move(file));
  auto state = std::make_shared<FileReplyState>();
  server_.Route(path, [served, state](const RecordedRequest& request) {
    return FileReply(*served, *state, request);
  });
  return server_.HttpBase() + path;
}

std::vector<RecordedRequest> FileServer::RequestsFor(const std::string& path) const {
  std::vector<RecordedRequest> found;
  // Filters a copy of all recorded requests by path with the query removed, so /f?x=1 counts as
  // /f.
  for (RecordedRequest& request : server_.Requests()) {
    if (request.Path() == path) found.push_back(std::move(request));
  }
  return found;
}

}  // namespace tessaly::sim
