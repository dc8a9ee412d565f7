/*
 * Asks a server with HEAD requests whether it serves ranges, how large a file is and which
 * validators it has, and what the file is called. It then fills a download task from those answers
 * before the download is planned.
 */
#include "download/download-probes.h"

#include <charconv>

#include "download/remote-file-name.h"
#include "web/request-object.h"

namespace tessaly {

namespace {

std::int64_t ParseContentLength(const Text& value) {
  if (value.empty()) return -1;
  std::int64_t size = -1;
  const auto result = std::from_chars(value.data(), value.data() + value.size(), size);
  // Trailing characters, overflow and a leading minus are all refused, so '12abc' or '-5' give -1,
  // as an absent header does.
  if (result.ec != std::errc() || result.ptr != value.data() + value.size() || size < 0) {
    return -1;
  }
  return size;
}

}  // namespace

int ProbeRangeStatus(const Text& address) {
  HttpRequestObject request;
  if (!request.Open("HEAD", address, false)) return 0;
  request.SetRequestHeader("Range", "bytes=0-1");
  request.Send();
  return request.Status();
}

SizeProbe ProbeSize(const Text& address, int seconds) {
  SizeProbe probe;
  HttpRequestObject request;
  if (!request.Open("HEAD", address, true)) return probe;
  request.Send();
  if (!request.WaitForResponse(seconds)) {
    probe.size = -2;
    return probe;
  }
  // Any status other than 200, including 206, leaves the size at -1 and both validators empty.
  if (request.Status() != 200) return probe;
  probe.size = ParseContentLength(request.GetResponseHeader("Content-Length"));
  probe.etag = request.GetResponseHeader("ETag");
  probe.lastModified = request.GetResponseHeader("Last-Modified");
  return probe;
}

std::int64_t ProbeContentLength(const Text& address, int seconds) {
  return ProbeSize(address, seconds).size;
}

Text IfRangeValue(const Text& etag, const Text& lastModified) {
  // A weak ETag starts with 'W/'. Example: 'W/"x"' falls back to the Last-Modified date.
  if (!etag.empty() && !StartsWith(etag, "W/")) return etag;
  return lastModified;
}

Text ProbeFileName(const Text& address, int seconds) {
  HttpRequestObject request;
  if (!request.Open("HEAD", address, true)) return "";
  request.Send();
  if (!request.WaitForResponse(seconds)) return "";
  const Text quoted = DispositionFileName(request.GetResponseHeader("Content-Disposition"));
  // A name from Content-Disposition wins; otherwise the name is taken from the address.
  if (!quoted.empty()) return CleanFileName(DecodeFileName(quoted));
  return AddressFileName(address);
}

bool ProbeSizeAndName(DownloadTaskState& task, const Text& address, bool sizeRequired) {
  const SizeProbe probe = ProbeSize(address, task.headProbeSeconds);
  // The size and validators are stored before the checks, so even a failed probe leaves them in
  // the task.
  task.totalSize = probe.size;
  task.etag = probe.etag;
  task.lastModified = probe.lastModified;
  // A timeout always fails, while a missing size fails only when one is required. Reading the name
  // costs a second HEAD request.
  if (probe.size == -2 || (sizeRequired && probe.size < 0)) return false;
  task.fileName = ProbeFileName(address, task.headProbeSeconds);
  return !task.fileName.empty();
}

}  // namespace tessaly
