#include "download/segment-transfer.h"

#include <charconv>
#include <chrono>

#include "download/download-probes.h"
#include "web/request-object.h"
#include "web/transfer-limits.h"

namespace tessaly {

namespace {

bool ReadOffset(std::string_view& text, char stop, std::int64_t& value) {
  const std::size_t end = stop == '\0' ? text.size() : text.find(stop);
  if (end == std::string_view::npos || end == 0) return false;
  const std::string_view digits = text.substr(0, end);
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return false;
  text.remove_prefix(stop == '\0' ? end : end + 1);
  return true;
}

void SetRequestLines(HttpRequestObject& request) {
  request.SetRequestHeader("Accept", Text(kRangeAccept));
  request.SetRequestHeader("Accept-Language", Text(kRangeAcceptLanguage));
  request.SetRequestHeader("Accept-Encoding", Text(kRangeAcceptEncoding));
  request.SetRequestHeader("User-Agent", Text(kRangeUserAgent));
}

// Checked before the first byte is written, so an error page or an encoded
// body never lands in the work file.
bool IsWholeFileAnswer(const HttpRequestObject& request) {
  return request.Status() == 200 &&
         IsIdentityEncoding(request.GetResponseHeader("Content-Encoding"));
}

// Before another attempt at the whole file: nothing of the last one counts,
// and a file of unknown size is grown again from nothing.
bool RestartWholeFile(DownloadTaskState& task, std::int64_t probedSize) {
  std::lock_guard lock(task.fileLock);
  task.bytesDone = 0;
  return probedSize >= 0 || task.workFile.Resize(0) == WorkFileError::None;
}

// Ends the claims: the ranges still to come would be of another version.
void MarkFileChanged(DownloadTaskState& task) {
  task.fileChanged = true;
  {
    std::lock_guard lock(task.rangeLock);
    task.claimCursor = task.rangeCount;
    task.unclaimedRanges = 0;
  }
  std::lock_guard wake(task.managerLock);
  task.managerWake.notify_all();
}

}  // namespace

Text DownloadTaskState::ClaimNextRange() {
  // With nothing left, every thread would otherwise queue for its own 10 ms in
  // the lock before it may end.
  if (unclaimedRanges.load() <= 0) return "";
  std::lock_guard lock(rangeLock);
  // Threads that queued here while the last range was claimed.
  if (unclaimedRanges.load() <= 0) return "";
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    // Ranges an earlier run wrote are not asked for again.
    std::lock_guard done(doneLock);
    while (claimCursor < rangeCount && static_cast<std::size_t>(claimCursor) < doneRanges.size() &&
           doneRanges[static_cast<std::size_t>(claimCursor)])
      ++claimCursor;
  }
  if (claimCursor >= rangeCount) return "";
  Text range = RangeText(claimCursor, rangeCount, blockSize);
  ++claimCursor;
  if (unclaimedRanges.fetch_sub(1) == 1) {
    // The manager stops starting threads once the plan is used up.
    std::lock_guard wake(managerLock);
    managerWake.notify_all();
  }
  return range;
}

void DownloadTaskState::MarkRangeDone(std::int64_t offset) {
  if (blockSize <= 0) return;
  const auto index = static_cast<std::size_t>(offset / blockSize);
  std::lock_guard lock(doneLock);
  if (index < doneRanges.size()) doneRanges[index] = 1;
}

// Writes under fileLock, but never while Pause holds the task: a write found
// held lets go of the lock and waits at the gate first.
bool DownloadTaskState::WriteRange(std::int64_t offset, std::string_view body) {
  for (;;) {
    {
      std::lock_guard lock(fileLock);
      if (stopRequested) return false;
      if (!holding) {
        if (!body.empty() && !workFile.WriteAt(offset, body)) return false;
        bytesDone += static_cast<std::int64_t>(body.size());
        return true;
      }
    }
    if (!WaitWhileHeld(*this)) return false;
  }
}

std::int64_t ContentRangeTotal(std::string_view contentRange) {
  const std::size_t slash = contentRange.rfind('/');
  if (slash == std::string_view::npos) return -1;
  std::string_view digits = contentRange.substr(slash + 1);
  std::int64_t total = -1;
  if (!ReadOffset(digits, '\0', total)) return -1;
  return total;
}

bool IsAnotherVersion(const Text& etag, const Text& lastModified, std::int64_t totalSize,
                      int status, const Text& answerEtag, const Text& answerLastModified,
                      std::string_view contentRange) {
  const Text ifRange = IfRangeValue(etag, lastModified);
  // With If-Range a server answers a range of another version with the whole
  // new file.
  if (status == 200) return !ifRange.empty() && totalSize > 0;
  if (status != 206) return false;
  const std::int64_t total = ContentRangeTotal(contentRange);
  if (total >= 0 && total != totalSize) return true;
  if (!ifRange.empty() && ifRange == etag) return !answerEtag.empty() && answerEtag != etag;
  if (!ifRange.empty()) return !answerLastModified.empty() && answerLastModified != lastModified;
  return false;
}

bool IsIdentityEncoding(std::string_view contentEncoding) {
  return contentEncoding.empty() || AsciiLowerText(contentEncoding) == "identity";
}

bool AcceptRangeAnswer(const ByteRange& asked, std::int64_t totalSize, int status,
                       std::string_view contentRange, std::size_t bodyLength,
                       std::string_view contentEncoding) {
  if (!IsIdentityEncoding(contentEncoding)) return false;
  const std::int64_t length = RangeLength(asked, totalSize);
  if (length == 0) {
    // An empty file has no bytes to name in a Content-Range.
    return bodyLength == 0 && (status == 200 || status == 206 || status == 416);
  }
  if (status != 206) return false;
  if (static_cast<std::int64_t>(bodyLength) != length) return false;
  constexpr std::string_view kUnit = "bytes ";
  if (contentRange.substr(0, kUnit.size()) != kUnit) return false;
  std::string_view rest = contentRange.substr(kUnit.size());
  std::int64_t first = 0, last = 0, total = 0;
  if (!ReadOffset(rest, '-', first) || !ReadOffset(rest, '/', last) ||
      !ReadOffset(rest, '\0', total)) {
    return false;
  }
  return first == asked.first && last == asked.first + length - 1 && total == totalSize;
}

void SegmentWorker(DownloadTaskState& task, std::int32_t /*number*/) {
  {
    ScopedCancelToken guard(task.stopToken);
    // One request object per thread keeps its connection alive from range
    // to range.
    HttpRequestObject request;
    while (WaitWhileHeld(task)) {
      const Text range = task.ClaimNextRange();
      if (range.empty()) break;
      FetchRange(task, range, request);
    }
  }
  task.runningSegments.fetch_sub(1);
  { std::lock_guard lock(task.managerLock); }
  task.managerWake.notify_all();
}

void FetchRange(DownloadTaskState& task, const Text& range) {
  HttpRequestObject request;
  FetchRange(task, range, request);
}

void FetchRange(DownloadTaskState& task, const Text& range, HttpRequestObject& request) {
  ByteRange asked;
  if (!ParseRange(range, asked)) {
    task.lostRanges.fetch_add(1);
    return;
  }
  const std::int64_t totalSize = task.totalSize.load();
  const Text ifRange = IfRangeValue(task.etag, task.lastModified);
  for (int attempt = 1; attempt <= kRangeAttempts; ++attempt) {
    if (!WaitWhileHeld(task)) return;
    if (!request.Open("GET", task.address, true)) break;
    SetRequestLines(request);
    request.SetRequestHeader("Range", "bytes=" + range);
    if (!ifRange.empty()) request.SetRequestHeader("If-Range", ifRange);
    request.Send();
    if (!request.WaitForResponse(task.rangeAttemptSeconds)) {
      if (task.stopRequested) return;
      continue;
    }
    const Bytes body = request.ResponseBody();
    if (IsAnotherVersion(task.etag, task.lastModified, totalSize, request.Status(),
                         request.GetResponseHeader("ETag"),
                         request.GetResponseHeader("Last-Modified"),
                         request.GetResponseHeader("Content-Range"))) {
      MarkFileChanged(task);
      return;
    }
    if (!AcceptRangeAnswer(asked, totalSize, request.Status(),
                           request.GetResponseHeader("Content-Range"), body.size(),
                           request.GetResponseHeader("Content-Encoding"))) {
      continue;
    }
    if (task.WriteRange(asked.first, body)) {
      task.MarkRangeDone(asked.first);
    } else if (!task.stopRequested) {
      task.lostRanges.fetch_add(1);
    }
    return;
  }
  task.lostRanges.fetch_add(1);
}

bool FetchWholeFile(DownloadTaskState& task) {
  const std::int64_t probedSize = task.totalSize.load();
  // Streamed into the work file, not buffered: the usual body cap bounds the
  // memory a transfer may take, which this one does not, so the probed size
  // stands in for it (the disk's room for that was checked when the work file
  // was sized). With no probed size nothing was checked and the usual cap stays.
  const long long cap = probedSize >= 0 ? probedSize : CurrentTransferLimits().maxBodyBytes;
  HttpRequestObject request;
  for (int attempt = 1; attempt <= kRangeAttempts; ++attempt) {
    if (!WaitWhileHeld(task) || task.cancelRequested) return false;
    if (attempt > 1 && !RestartWholeFile(task, probedSize)) return false;
    if (!request.Open("GET", task.address, true)) return false;
    SetRequestLines(request);
    std::int64_t received = 0;
    bool checked = false;
    request.SetBodySink(
        [&](std::string_view piece) {
          if (!checked && !IsWholeFileAnswer(request)) return false;
          checked = true;
          // No range is claimed here that a Cancel would let finish.
          if (task.cancelRequested || !task.WriteRange(received, piece)) return false;
          received += static_cast<std::int64_t>(piece.size());
          return true;
        },
        cap);
    request.Send();
    const bool complete = request.WaitForResponse(-1);
    if (task.stopRequested || task.cancelRequested) return false;
    if (complete && IsWholeFileAnswer(request) && (probedSize < 0 || received == probedSize)) {
      if (probedSize < 0) task.totalSize = received;
      return true;
    }
  }
  return false;
}

}  // namespace tessaly
