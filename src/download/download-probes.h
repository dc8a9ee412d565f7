// What the server is asked before a download is planned.
#pragma once

#include <cstdint>

#include "download/download-task.h"

namespace tessaly {

inline constexpr int kHeadProbeSeconds = 5;

// The status of the answer to a HEAD for the first two bytes: 206 when the
// server serves ranges; 0 when no answer came.
int ProbeRangeStatus(const Text& address);

// The Content-Length of a 200 answer to HEAD; -1 when there is no usable size,
// -2 when no answer came within `seconds`.
std::int64_t ProbeContentLength(const Text& address, int seconds = kHeadProbeSeconds);

// The size probe with the validators of the version it describes.
struct SizeProbe {
  std::int64_t size = -1;
  Text etag;
  Text lastModified;
};
SizeProbe ProbeSize(const Text& address, int seconds = kHeadProbeSeconds);

// What a range request names in If-Range: the ETag when it is strong (a weak
// one may not be used there), else the Last-Modified date, else "".
Text IfRangeValue(const Text& etag, const Text& lastModified);

// Sets the task's totalSize and fileName; true when both are usable. Without
// `sizeRequired` a size of -1 (none given) is usable too.
bool ProbeSizeAndName(DownloadTaskState& task, const Text& address, bool sizeRequired = true);

}  // namespace tessaly
