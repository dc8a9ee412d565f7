// The size a server announces for an address, without waiting for the body.
#pragma once

#include <cstdint>
#include <memory>

#include "support/text.h"

namespace tessaly {

class CurlTransfer;

// A body announced as at most this long mostly arrives with the headers, so
// reading it costs no round trip and keeps the connection for the next probe.
inline constexpr long long kShortProbeBodyBytes = 16 * 1024;

// A GET of the address; redirects are followed and the proxy rule applies
// (proxy-rule.h), as on every other path. The body is dropped: read when the
// final response announces at most kShortProbeBodyBytes and it comes soon
// after the headers, else abandoned with the connection.
// The Content-Length of the final response; 0 when absent, negative, or the
// request fails, is refused or is cancelled. Same time-outs as the page request.
std::int64_t RemoteContentLength(const Text& address);

// RemoteContentLength for one address after another on one thread, on a
// connection kept between them where the answers allow it.
class ContentLengthProbe {
 public:
  ContentLengthProbe();
  ~ContentLengthProbe();
  ContentLengthProbe(const ContentLengthProbe&) = delete;
  ContentLengthProbe& operator=(const ContentLengthProbe&) = delete;

  std::int64_t Probe(const Text& address);

 private:
  std::unique_ptr<CurlTransfer> transfer_;
};

}  // namespace tessaly
