#include "web/remote-content-length.h"

#include "web/curl-transfer.h"
#include "web/web-failure.h"
#include "web/web-page-request.h"

namespace tessaly {

std::int64_t RemoteContentLength(const Text& address) {
  const std::string url = PrepareAbsoluteUrl(address);
  if (url.empty()) {
    SetLastWebFailure("address refused");
    return 0;
  }
  CurlTransfer transfer;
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
  transfer.StopAfterHeaders();
  const CurlTransfer::Outcome outcome = transfer.Perform();
  SetLastWebFailure(transfer.LastFailureReason());
  if (outcome != CurlTransfer::Outcome::kDone || !transfer.HeadersComplete()) return 0;
  const Text value = HeaderLineValue(transfer.HeaderLines(), "Content-Length");
  if (value.empty()) return 0;
  const std::int64_t length = TextToInteger(value);
  return length > 0 ? length : 0;
}

}  // namespace tessaly
