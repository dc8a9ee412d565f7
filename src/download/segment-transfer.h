// The segment threads: claim a range, fetch it, write it in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "download/download-task.h"
#include "download/range-plan.h"

namespace tessaly {

class HttpRequestObject;

inline constexpr int kRangeAttempts = 3;

// The header lines of a range request, in the order they go on the wire
// (after Host); a whole-file GET sends the same but Range and If-Range.
inline constexpr std::string_view kRangeAccept = "*/*";
inline constexpr std::string_view kRangeAcceptLanguage = "zh-cn";
// A compressed range could not be placed at its offset, and a stock web server
// compresses text files for any client that allows it.
inline constexpr std::string_view kRangeAcceptEncoding = "identity";
inline constexpr std::string_view kRangeUserAgent =
    "Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

// Thread entry of segment thread `number` (1-based). The manager has already
// counted it in runningSegments; it counts itself out when it ends.
void SegmentWorker(DownloadTaskState& task, std::int32_t number);

// Up to three attempts; the body is written only when the answer is exactly
// the range asked for. A range that never arrives counts in lostRanges.
void FetchRange(DownloadTaskState& task, const Text& range);
// The same on the caller's request object.
void FetchRange(DownloadTaskState& task, const Text& range, HttpRequestObject& request);

// For a server that serves no ranges: one GET without Range on the calling
// thread, written into the work file as it arrives, up to kRangeAttempts times.
// The answer must be 200, not encoded, and exactly the probed size long; with
// no probed size (totalSize < 0) its length becomes the size. True when the
// whole file was written.
bool FetchWholeFile(DownloadTaskState& task);

// A range answer is usable only as 206 with a Content-Range naming exactly the
// asked bytes and the probed total, a body of exactly that length, and no
// Content-Encoding but identity. libcurl hands over a 200 with the whole file
// without complaint, so we check.
bool AcceptRangeAnswer(const ByteRange& asked, std::int64_t totalSize, int status,
                       std::string_view contentRange, std::size_t bodyLength,
                       std::string_view contentEncoding = {});

// True for an absent Content-Encoding or one of "identity" (any letter case).
bool IsIdentityEncoding(std::string_view contentEncoding);

// The total after the "/" of a Content-Range value; -1 when there is none.
std::int64_t ContentRangeTotal(std::string_view contentRange);

// True when a range answer comes from another version of the file than the
// size probe saw: a 200 to a request with If-Range, another total in the
// Content-Range, or another validator than the one If-Range named.
bool IsAnotherVersion(const Text& etag, const Text& lastModified, std::int64_t totalSize,
                      int status, const Text& answerEtag, const Text& answerLastModified,
                      std::string_view contentRange);

}  // namespace tessaly
