/*
 * Sends one page request through a CurlTransfer and shapes the answer into a PageResponse. The URL
 * is rebuilt from UrlHost, UrlPort and UrlPath, and default header lines are added to the caller's
 * text. The transfer is either kept on the given PageConnection or local to the call. A 429 or 503
 * with Retry-After is repeated once after the wait. The final header block supplies Location and
 * Set-Cookie values, which MergeCookies folds into the request's cookies, and every return sets
 * LastWebFailure first.
 */
#include "web/web-page-request.h"

#include <climits>
#include <optional>

#include "support/header-field.h"
#include "web/curl-transfer.h"
#include "web/retry-after.h"
#include "web/web-failure.h"

namespace tessaly {

namespace {

// Block size of the header query the page path has always used.
constexpr std::size_t kHeaderBufferSize = 5000;

// UrlHost has already lowered the letters; anything else, such as the '@' of "user@host", a
// bracket or a space, refuses the address.
bool IsPlainHostName(const Text& host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string EncodePath(const Text& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// The agent: the caller's User-Agent value (name matched without regard to
// case), else the default.
Text AgentFrom(const Text& headerText) {
  const std::size_t at = FindText(headerText, "User-Agent:", 1, true);
  if (at == 0) return Text(kDefaultPageAgent);
  Text agent = TrimSpaces(TextBetween(headerText, "User-Agent:", "\r\n"));
  if (agent.empty()) {
    // Last line without a line end: its own value, never the lines before it.
    const Text rest = headerText.substr(at - 1 + 11);
    const std::size_t end = rest.find("\r\n");
    agent = TrimSpaces(end == Text::npos ? rest : rest.substr(0, end));
  }
  return agent;
}

TextList CookiePieces(const Text& text) {
  if (text.empty()) return {};
  TextList pieces = SplitText(text, ";");
  // A trailing ';' would leave an empty last piece: "a=1;b=2;" gives a=1 and b=2.
  if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

}  // namespace

Text CookieName(const Text& entry) {
  const std::size_t equals = FindText(entry, "=");
  return TrimSpaces(equals == 0 ? entry : entry.substr(0, equals - 1));
}

bool HasCookieNamed(const TextList& entries, const Text& name) {
  for (const Text& entry : entries)
    if (CookieName(entry) == name) return true;
  return false;
}

Text MergeCookies(Text& oldCookies, Text& newCookies) {
  oldCookies = RemoveSpaces(oldCookies);
  newCookies = RemoveSpaces(newCookies);
  const TextList old = CookiePieces(oldCookies);
  TextList merged = CookiePieces(newCookies);
  // New entries go in first, and an old one joins only when no entry of its name is in yet, so
  // among old duplicates the first wins: old "a=1;b=2" and new "b=3;c=deleted" give "b=3; a=1".
  for (const Text& entry : old)
    if (!HasCookieNamed(merged, CookieName(entry))) merged.push_back(entry);
  Text result;
  for (const Text& entry : merged) {
    // Dropped only after the name check, so a deleted new cookie also keeps its old value out.
    if (EndsWith(entry, "=deleted")) continue;
    result += entry;
    result += "; ";
  }
  if (result.size() >= 2) result.resize(result.size() - 2);
  oldCookies = result;
  return result;
}

PageConnection::PageConnection() = default;
PageConnection::~PageConnection() = default;
void PageConnection::Close() { transfer_.reset(); }

PageResponse WebPageRequest(const PageRequest& request) {
  const Text& address = request.address;
  const int method = request.method;
  PageResponse response;
  response.cookies = request.cookies;
  response.extraHeaders = request.extraHeaders;
  // Set before any check, so each early return below leaves this reason unless it sets another.
  SetLastWebFailure("address refused");
  if (IsRefusedAddress(address)) return response;
  const Text host = UrlHost(address, false);
  const int port = UrlPort(address);
  if (!IsPlainHostName(host) || port < 1 || port > 65535) return response;
  const bool secure = IsSecureAddress(address);
  const Text path = UrlPath(address);

  Text headerText = request.extraHeaders;
  const Text agent = AgentFrom(headerText);
  const Text& cookieText = request.cookies;

  if (FindText(headerText, "Referer:") == 0)
    headerText += (headerText.empty() ? "Referer: " : "\r\nReferer: ") + address;
  if (FindText(headerText, "Accept:") == 0) headerText += "\r\nAccept: */*";
  if (FindText(headerText, "Accept-Language:") == 0) headerText += "\r\nAccept-Language: zh-cn";
  if (FindText(headerText, "Content-Type:") == 0)
    headerText += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (!cookieText.empty()) headerText += "\r\nCookie: " + cookieText;

  std::vector<std::string> lines;
  for (const Text& line : SplitText(headerText, "\r\n"))
    if (line.find(':') != Text::npos && IsHeaderToken(HeaderName(line))) lines.push_back(line);
  if (!HasHeaderNamed(lines, "User-Agent") && !agent.empty())
    lines.insert(lines.begin(), "User-Agent: " + agent);
  const bool namedProxy = !request.proxy.empty() && !secure;
  // Any request may go through the proxy rule's proxy.
  const std::vector<std::string> suppressed = {"Accept", "Expect", "Proxy-Connection"};

  Bytes body;
  if (method != 0) body = !request.bodyBytes.empty() ? request.bodyBytes : Bytes(request.postText);

  PageConnection* connection = request.connection;
  std::optional<CurlTransfer> own;
  CurlTransfer* chosen = nullptr;
  if (connection && connection->transfer_) {
    chosen = connection->transfer_.get();
    chosen->Reset();
  } else if (connection) {
    connection->transfer_ = std::make_unique<CurlTransfer>();
    chosen = connection->transfer_.get();
  } else {
    // Without a connection the transfer lives in own until the return, so Body and HeaderBlock
    // stay readable below.
    chosen = &own.emplace();
  }
  CurlTransfer& transfer = *chosen;
  if (!transfer.Usable()) {
    SetLastWebFailure("could not start");
    return response;
  }
  const std::string url = std::string(secure ? "https://" : "http://") + host + ":" +
                          std::to_string(port) + EncodePath(path);
  // Every option is set inside the lambda because the repeat below resets the transfer first and
  // then calls it again.
  auto attempt = [&] {
    CURL* easy = transfer.Easy();
    transfer.SetUrl(url);
    if (namedProxy) transfer.UseNamedProxy(request.proxy);
    transfer.SetFollowRedirects(!request.noRedirect);
    transfer.SetConnectTimeout(kPageConnectTimeoutSeconds * 1000);
    transfer.SetStallTimeout(kPageStallTimeoutSeconds * 1000);
    transfer.SetHeaderLines(lines, suppressed);
    if (method == 1) {
      transfer.SetBody(body);
    } else if (method != 0 && !body.empty()) {
      transfer.SetBody(body);
      // Any other non-zero method with a body sends it under the GET verb; with no body neither
      // branch runs.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
    }
    return transfer.Perform();
  };

  CurlTransfer::Outcome outcome = attempt();
  // Only a finished transfer is checked for a wait, and at most one repeat is made; its answer is
  // kept even if it asks for a wait again.
  if (outcome == CurlTransfer::Outcome::kDone) {
    const auto wait =
        RetryAfterWait(transfer.Status(), HeaderLineValue(transfer.HeaderLines(), "Retry-After"));
    if (wait && !WaitUnlessCancelled(*wait)) {
      SetLastWebFailure("cancelled");
      return response;
    }
    if (wait) {
      transfer.Reset();
      outcome = attempt();
    }
  }
  SetLastWebFailure(transfer.LastFailureReason());
  // Every other outcome goes on to a finished response built from whatever headers and body the
  // transfer holds.
  if (outcome == CurlTransfer::Outcome::kCancelled || outcome == CurlTransfer::Outcome::kIdle)
    return response;

  Text raw = transfer.HeadersComplete() ? transfer.HeaderBlock() : Text();
  // The +1 keeps at most 4999 bytes: a 5000-byte block is dropped whole, not cut.
  if (raw.size() + 1 > kHeaderBufferSize) raw.clear();

  response.finished = true;
  response.sentBody = body;
  response.extraHeaders = headerText;

  Text location;
  Text collected;
  for (const Text& line : SplitText(raw, "\r\n")) {
    if (FindText(line, "Location:") != 0) location = HeaderValue(line);
    if (FindText(line, "Set-Cookie") != 0) {
      // Only the name=value before the first ';' is taken: "Set-Cookie: sid=42; Path=/" gives
      // "sid=42".
      collected += TrimSpaces(TextBetween(line, "Set-Cookie:", ";"));
      collected += "; ";
    }
  }
  if (collected.size() >= 2) collected.resize(collected.size() - 2);
  if (location.empty()) location = raw;
  response.location = location;
  response.rawHeaders = raw;

  Text merged = cookieText;
  // MergeCookies also strips the spaces from collected, which is why newCookies has none.
  MergeCookies(merged, collected);
  response.cookies = merged;
  response.newCookies = collected;

  const Bytes& received = transfer.Body();
  const std::size_t zero = received.find('\0');
  response.body = zero == Bytes::npos ? received : received.substr(0, zero);
  return response;
}

}  // namespace tessaly
