#include "web/remote-content-length.h"

#include <chrono>

#include "web/curl-transfer.h"
#include "web/web-failure.h"
#include "web/web-page-request.h"

namespace tessaly {

namespace {

// How long a short body may keep coming after the headers before the
// connection is given up for it (longer when the headers themselves took longer).
constexpr std::chrono::milliseconds kShortBodyGrace{100};

}  // namespace

ContentLengthProbe::ContentLengthProbe() = default;
ContentLengthProbe::~ContentLengthProbe() = default;

std::int64_t ContentLengthProbe::Probe(const Text& address) {
  const std::string url = PrepareAbsoluteUrl(address);
  if (url.empty()) {
    SetLastWebFailure("address refused");
    return 0;
  }
  if (transfer_)
    transfer_->Reset();
  else
    transfer_ = std::make_unique<CurlTransfer>();
  CurlTransfer& transfer = *transfer_;
  if (!transfer.Usable()) {
    SetLastWebFailure("could not start");
    return 0;
  }
  transfer.SetUrl(url);
  transfer.SetFollowRedirects(true);
  transfer.SetConnectTimeout(kPageConnectTimeoutSeconds * 1000);
  transfer.SetStallTimeout(kPageStallTimeoutSeconds * 1000);
  // An empty agent: no User-Agent line, and no default Accept either.
  transfer.SetHeaderLines({}, {"Accept", "Proxy-Connection"});
  transfer.StopAfterHeaders(kShortProbeBodyBytes, kShortBodyGrace);
  const CurlTransfer::Outcome outcome = transfer.Perform();
  SetLastWebFailure(transfer.LastFailureReason());
  if (outcome != CurlTransfer::Outcome::kDone || !transfer.HeadersComplete()) return 0;
  const Text value = HeaderLineValue(transfer.HeaderLines(), "Content-Length");
  if (value.empty()) return 0;
  const std::int64_t length = TextToInteger(value);
  return length > 0 ? length : 0;
}

std::int64_t RemoteContentLength(const Text& address) {
  return ContentLengthProbe().Probe(address);
}

}  // namespace tessaly
