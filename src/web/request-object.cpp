/*
 * Implements the request object on one CurlTransfer kept inside a private State. Setting calls
 * store values that last across requests. Open resets the transfer and the per-request fields, and
 * SetRequestHeader and SetBodySink gather input. SendBytes applies all of it to the transfer and
 * starts it, driving it to the end or, when async, leaving WaitForResponse to continue it. The
 * response getters report nothing until the headers are complete, or, for the body, until the
 * whole transfer is done.
 */
#include "web/request-object.h"

#include <algorithm>
#include <chrono>

#include "support/header-field.h"
#include "web/curl-transfer.h"
#include "web/web-failure.h"

namespace tessaly {

struct HttpRequestObject::State {
  CurlTransfer transfer;
  // Kept across Open, like the settings of the object they stand in for.
  int connectMs = kObjectDefaultConnectTimeoutMs;
  int stallMs = kObjectDefaultStallTimeoutMs;
  ProxySetting proxySetting = ProxySetting::kPreconfigured;
  Text proxy;
  bool redirects = true;
  Text userAgent = Text(kDefaultObjectAgent);
  // One request.
  bool opened = false;
  bool async = false;
  bool sent = false;
  Text verb;
  std::string url;
  std::vector<std::string> headers;

  // Once the transfer has ended, for LastWebFailure().
  void NoteOutcome() const {
    // While an asynchronous transfer is still running, the last failure is left as it was.
    if (transfer.LastOutcome() != CurlTransfer::Outcome::kRunning)
      SetLastWebFailure(transfer.LastFailureReason());
  }
};

HttpRequestObject::HttpRequestObject() : state_(std::make_unique<State>()) {}
HttpRequestObject::~HttpRequestObject() = default;

void HttpRequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  // libcurl's connect time-out covers name resolution too.
  state_->connectMs = connectMs <= 0 ? 0 : connectMs + (resolveMs > 0 ? resolveMs : 0);
  // Send 30000 and receive 45000 give 45000; a value of 0 or below in either lifts the limit.
  state_->stallMs = (sendMs <= 0 || receiveMs <= 0) ? 0 : std::max(sendMs, receiveMs);
}

void HttpRequestObject::SetProxy(ProxySetting setting, const Text& proxy) {
  state_->proxySetting = setting;
  state_->proxy = proxy;
}

bool HttpRequestObject::Open(const Text& verb, const Text& address, bool async) {
  State& s = *state_;
  s.transfer.Reset();
  s.headers.clear();
  s.sent = false;
  s.async = async;
  s.verb = verb;
  // A verb that is not a header token empties the url, so it is refused like a bad address.
  s.url = IsHeaderToken(verb) ? PrepareAbsoluteUrl(address) : std::string();
  // Headers, a body sink and Send each check opened, so they take effect only after a successful
  // Open.
  s.opened = !s.url.empty() && s.transfer.Usable();
  if (!s.opened) SetLastWebFailure(s.url.empty() ? "address refused" : "could not start");
  return s.opened;
}

bool HttpRequestObject::SetRequestHeader(const Text& name, const Text& value) {
  if (!state_->opened || state_->sent || !IsHeaderToken(name)) return false;
  // The length 3 puts the NUL itself into the set, so a value with CR, LF or NUL is refused.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos) return false;
  state_->headers.push_back(name + ": " + value);
  return true;
}

bool HttpRequestObject::Option(int index, std::int64_t value) {
  switch (index) {
    case kOptionEnableRedirects:
      state_->redirects = value != 0;
      return true;
    case kOptionSslErrorIgnoreFlags:
      // Accepted for callers written against the original object, but never
      // honoured: a certificate that does not verify is a failed request.
      return true;
    default:
      return false;
  }
}

bool HttpRequestObject::Option(int index, const Text& value) {
  if (index != kOptionUserAgent) return false;
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos) return false;
  state_->userAgent = value;
  return true;
}

void HttpRequestObject::Send() { SendBytes({}); }
void HttpRequestObject::Send(const Text& body) { SendBytes(body); }

void HttpRequestObject::SendBytes(const Bytes& body) {
  State& s = *state_;
  if (!s.opened || s.sent) return;
  // Marked first, so a second Send after the same Open does nothing.
  s.sent = true;
  CurlTransfer& t = s.transfer;
  CURL* easy = t.Easy();
  t.SetUrl(s.url);
  t.SetFollowRedirects(s.redirects);
  t.SetConnectTimeout(s.connectMs);
  t.SetStallTimeout(s.stallMs);

  std::vector<std::string> lines = s.headers;
  std::vector<std::string> proxyLines;
  const bool secure = StartsWith(s.url, "https", true);
  switch (s.proxySetting) {
    case ProxySetting::kDirect:
      t.UseDirectConnection();
      break;
    case ProxySetting::kPreconfigured:
      break;
    case ProxySetting::kNamedProxy:
      t.UseNamedProxy(s.proxy);
      if (secure) {
        // Through a tunnel the proxy's credentials must not reach the server.
        std::vector<std::string> serverLines;
        for (const std::string& line : lines) {
          if (AsciiLowerText(HeaderName(line)) == "proxy-authorization")
            proxyLines.push_back(line);
          else
            serverLines.push_back(line);
        }
        lines = std::move(serverLines);
        if (!proxyLines.empty()) t.SetProxyHeaderLines(proxyLines);
      }
      break;
  }
  // A caller's own User-Agent line keeps its place. Otherwise the default goes first, and it is
  // left out when the agent was set to "".
  if (!HasHeaderNamed(lines, "User-Agent") && !s.userAgent.empty())
    lines.insert(lines.begin(), "User-Agent: " + s.userAgent);
  // Headers that libcurl would add itself and that are not to be sent; Content-Type joins them
  // when a body is set.
  std::vector<std::string> suppressed = {"Accept", "Expect", "Proxy-Connection"};

  const bool head = s.verb == "HEAD";
  if (head) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!body.empty() || s.verb == "POST") {
    suppressed.push_back("Content-Type");
    t.SetBody(body);
    if (s.verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.verb.c_str());
  } else if (s.verb != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.verb.c_str());
  }
  t.SetHeaderLines(lines, suppressed);

  if (t.Start()) {
    if (s.async) {
      // A deadline of the present moment starts the transfer and returns, leaving the rest to
      // WaitForResponse.
      t.Drive(std::chrono::steady_clock::now());
    } else {
      t.Drive(std::nullopt);
    }
  }
  s.NoteOutcome();
}

bool HttpRequestObject::WaitForResponse(double seconds) {
  State& s = *state_;
  if (!s.sent) return false;
  CurlTransfer& t = s.transfer;
  // A transfer that has already ended is not driven again; the call then only reports whether it
  // ended complete.
  if (t.LastOutcome() == CurlTransfer::Outcome::kRunning) {
    if (seconds < 0) {
      t.Drive(std::nullopt);
    } else {
      const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(std::min(seconds, 1e7)));
      t.Drive(std::chrono::steady_clock::now() + span);
    }
    s.NoteOutcome();
  }
  return t.LastOutcome() == CurlTransfer::Outcome::kDone;
}

void HttpRequestObject::Abort() { state_->transfer.Abort(); }

void HttpRequestObject::SetBodySink(std::function<bool(std::string_view)> sink,
                                    long long maxBodyBytes) {
  if (!state_->opened || state_->sent) return;
  state_->transfer.SetBodySink(std::move(sink), maxBodyBytes);
}

Bytes HttpRequestObject::ResponseBody() const {
  const CurlTransfer& t = state_->transfer;
  // A failed or still running transfer gives no body, even when part of one arrived.
  return t.LastOutcome() == CurlTransfer::Outcome::kDone ? t.Body() : Bytes();
}

int HttpRequestObject::Status() const {
  const CurlTransfer& t = state_->transfer;
  return t.HeadersComplete() ? t.Status() : 0;
}

Text HttpRequestObject::GetResponseHeader(const Text& name) const {
  const CurlTransfer& t = state_->transfer;
  if (!t.HeadersComplete()) return {};
  return HeaderLineValue(t.HeaderLines(), name);
}

Text HttpRequestObject::GetAllResponseHeaders() const {
  const CurlTransfer& t = state_->transfer;
  if (!t.HeadersComplete()) return {};
  Text all;
  for (const std::string& line : t.HeaderLines()) {
    all += line;
    all += "\r\n";
  }
  // The lines "A: 1" and "B: 2" give "A: 1\r\nB: 2\r\n\r\n".
  return all + "\r\n";
}

}  // namespace tessaly
