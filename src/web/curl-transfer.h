// The libcurl engine under every request path (internal to the web library).
//
// One easy handle driven by its own multi handle, so that a wait can be cut
// short by curl_multi_wakeup from a cancelling thread. The multi handle keeps
// the connection from one request to the next (HTTP/1.1 keep-alive), and every
// transfer shares one TLS session and name cache, so a new connection resumes
// its TLS session instead of a full handshake.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "web/header-lines.h"
#include "web/proxy-rule.h"
#include "web/transfer-limits.h"
#include "web/url.h"
#include "web/web-settings.h"

namespace tessaly {

void EnsureCurlInitialised();

class TransferShare;
class CookieJar;

class CurlTransfer {
 public:
  enum class Outcome { kIdle, kRunning, kDone, kFailed, kCancelled };

  CurlTransfer();
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  bool Usable() const { return easy_ && multi_; }
  CURL* Easy() const { return easy_; }

  // Back to a fresh request with the common settings, as they are now; the
  // multi handle keeps its connections.
  void Reset();

  // The address, which also decides the proxy (ProxyRule in proxy-rule.h).
  void SetUrl(const std::string& url);
  // For this request only, instead of the proxy rule: a direct connection, or
  // a proxy the caller names (then no_proxy never bypasses it).
  void UseDirectConnection();
  void UseNamedProxy(const std::string& proxy);

  // Exact header lines for the server, in order (an empty value is kept), and
  // the names of libcurl's own headers to leave out.
  void SetHeaderLines(const std::vector<std::string>& lines,
                      const std::vector<std::string>& suppressed = {});
  // Lines sent only to a proxy's CONNECT (the server never sees them).
  void SetProxyHeaderLines(const std::vector<std::string>& lines);
  void SetBody(const Bytes& body);
  void SetFollowRedirects(bool follow);
  // Milliseconds; 0 or less means none.
  void SetConnectTimeout(int ms);
  // No byte moving for `ms` ends the attempt. Any attempt also ends once it
  // has moved less than the slow-body rate for the slow-body period
  // (TransferLimits), which covers a stall at least that long.
  void SetStallTimeout(int ms);
  // Ends the transfer once the final response's headers are in (the body is
  // never read); it then counts as done. A response announcing a body of at
  // most `shortBodyBytes` is read to its end instead (and dropped), so that
  // its connection can be kept, unless that body is still coming `grace`
  // after the headers (or as long as the headers took, if longer).
  void StopAfterHeaders(long long shortBodyBytes = -1,
                        std::chrono::milliseconds grace = std::chrono::milliseconds(0)) {
    stopAfterHeaders_ = true;
    shortBodyBytes_ = shortBodyBytes;
    shortBodyGrace_ = grace;
  }
  // Hands the body to `sink` as it arrives instead of keeping it (Body() stays
  // empty); the transfer fails once `sink` returns false or the body passes
  // `maxBodyBytes`, which stands in for the usual cap. Cleared by Reset.
  void SetBodySink(std::function<bool(std::string_view)> sink, long long maxBodyBytes);

  bool Start();
  // Drives the transfer until it ends, `deadline` passes (kRunning) or the
  // calling thread's cancel token fires.
  Outcome Drive(std::optional<std::chrono::steady_clock::time_point> deadline);
  Outcome Perform();
  void Abort();

  Outcome LastOutcome() const { return outcome_; }
  // Why the last transfer did not end as done, in a few words ("could not
  // connect to the proxy", "certificate rejected", "time-out", ...); "" when it
  // is done, still running or was never started.
  std::string LastFailureReason() const;
  const Bytes& Body() const { return body_; }
  // The final response's status line and header lines, each ended by "\r\n",
  // plus the closing "\r\n" when it arrived.
  const std::string& HeaderBlock() const { return headerBlock_; }
  std::vector<std::string> HeaderLines() const;
  int Status() const { return status_; }
  bool HeadersComplete() const { return headersComplete_; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded);
  void ApplyCommonSettings();
  void AddJarCookies(const CookieJar& jar);
  void ApplyProxy();
  bool ProxyInUse() const;
  void Finish(CURLcode code);

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  bool attached_ = false;
  std::shared_ptr<const WebSettings> settings_;
  // Freed after the destructor has freed the easy handle that uses it.
  std::shared_ptr<TransferShare> share_;
  curl_slist* connectTo_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::vector<std::string> headerLines_;  // what headers_ was made from
  curl_slist* proxyHeaders_ = nullptr;
  enum class ProxyMode { kRule, kDirect, kNamed };
  std::string url_;
  ProxyMode proxyMode_ = ProxyMode::kRule;
  std::string namedProxy_;
  ProxyChoice proxy_;  // as applied by the last Start
  bool followRedirects_ = false;
  bool stopAfterHeaders_ = false;
  bool stoppedAfterHeaders_ = false;
  long long shortBodyBytes_ = -1;  // none is read
  std::chrono::milliseconds shortBodyGrace_{0};
  std::chrono::steady_clock::time_point startedAt_;
  // Set while a short body is being read: when it is given up.
  std::optional<std::chrono::steady_clock::time_point> shortBodyUntil_;

  Outcome outcome_ = Outcome::kIdle;
  CURLcode code_ = CURLE_OK;
  Bytes body_;
  std::string headerBlock_;
  int status_ = 0;
  bool blockHasLocation_ = false;
  bool headersComplete_ = false;
  long long maxBodyBytes_ = kMaxBodyBytes;
  TransferLimits limits_;  // as applied by the last Reset
  // A stall shorter than the slow-body period, kept here: libcurl has one
  // low-speed rule per transfer and it holds the slow-body one.
  int stallMs_ = 0;
  curl_off_t movedBytes_ = 0;
  std::chrono::steady_clock::time_point lastMoved_;
  bool stalled_ = false;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::function<bool(std::string_view)> bodySink_;
  long long sunkBytes_ = 0;
};

// The line as libcurl must be given it to send it unchanged: "Name:" with no
// value would remove the header, so it becomes "Name;".
std::string CurlHeaderLine(std::string_view line);

}  // namespace tessaly
