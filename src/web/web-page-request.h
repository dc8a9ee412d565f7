// Fetching a web page with cookie merging.
//
// What goes on the wire: the request line (HTTP/1.1), Host, User-Agent, the
// header text built from extraHeaders in its order, and Content-Length when a
// body is sent. Nothing else: no Accept-Encoding, Expect, Connection or Pragma,
// no cookie engine, no cache. Redirects are followed unless noRedirect (http to
// https included). `proxy`, when given, is used for http addresses only, and
// never bypassed for a no_proxy host; otherwise the proxy rule applies
// (ProxyRule in proxy-rule.h). https is verified against the system's store
// plus TESSALY_CA_BUNDLE (web-settings.h). LastWebFailure() (web-failure.h)
// tells why a request failed.
//
// A transfer gives up when it cannot connect within kPageConnectTimeoutSeconds
// or when no byte moves for kPageStallTimeoutSeconds (or too few: the slow-body
// rule of web-settings.h), and ends at once when the calling thread's cancel
// token is cancelled (cancel-token.h).
#pragma once

#include <memory>
#include <vector>

#include "support/text.h"
#include "web/url.h"

namespace tessaly {

inline constexpr int kPageConnectTimeoutSeconds = 20;
inline constexpr int kPageStallTimeoutSeconds = 30;
inline constexpr int kMaxRedirects = 10;
// Longer addresses are refused without a request.
inline constexpr std::size_t kMaxAddressLength = 16384;

inline constexpr std::string_view kDefaultPageAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 2Pac; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

class CurlTransfer;
class PageConnection;

// Every member has an initializer, so that a request names only what it sets.
struct PageRequest {
  Text address{};
  // 0 no body; 1 "POST"; any other value "GET" with a body as for POST.
  int method = 0;
  Text postText{};
  // The body instead of postText when not empty, zero bytes included.
  Bytes bodyBytes{};
  // Sent in a Cookie line when not empty.
  Text cookies{};
  // Header lines separated by "\r\n", as described above.
  Text extraHeaders{};
  bool noRedirect = false;
  Text proxy{};
  // Reused when given: see PageConnection.
  PageConnection* connection = nullptr;
};

struct PageResponse {
  // False when nothing came to an end: a refused address (empty, no host, bad
  // port, control characters, too long), a cancelled thread or a transfer that
  // could not start. cookies and extraHeaders are then the request's and the
  // rest is empty.
  bool finished = false;
  // Up to its first zero byte.
  Text body;
  // The request's cookies merged with those the response set (MergeCookies).
  Text cookies;
  // Only those the response set, without spaces.
  Text newCookies;
  // The request's header text with the lines added to it (Referer, Accept,
  // Accept-Language, Content-Type, Cookie).
  Text extraHeaders;
  // The value of the last header line holding "Location:", else rawHeaders.
  Text location;
  // The final response's header block; empty when none came, or when it is
  // too long for the block the page path has always read.
  Text rawHeaders;
  // The body that went out: bodyBytes, else postText; empty for method 0.
  Bytes sentBody;
};

// The connections of a series of page requests made on one thread: a request
// given one reuses the connection an earlier request left open to the same
// server. The requests themselves are unchanged.
class PageConnection {
 public:
  PageConnection();
  ~PageConnection();
  PageConnection(const PageConnection&) = delete;
  PageConnection& operator=(const PageConnection&) = delete;

  // Closes what it keeps open; the next request opens afresh.
  void Close();

 private:
  friend PageResponse WebPageRequest(const PageRequest&);
  std::unique_ptr<CurlTransfer> transfer_;
};

PageResponse WebPageRequest(const PageRequest& request);

// Merges newCookies into oldCookies (new entries first, then surviving old ones,
// "=deleted" entries dropped); both lose all their spaces.
Text MergeCookies(Text& oldCookies, Text& newCookies);
Text CookieName(const Text& entry);
bool HasCookieNamed(const TextList& entries, const Text& name);

}  // namespace tessaly
