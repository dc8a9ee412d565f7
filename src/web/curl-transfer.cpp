/*
 * Wraps one libcurl easy handle, run through its own multi handle so a transfer can be polled in
 * short slices, woken by the thread's cancel token, and stopped at a caller's deadline. The
 * constructor and Reset read the current web settings and transfer limits and take a TLS-session
 * and DNS share tied to that settings snapshot. ApplyCommonSettings then sets the options and the
 * static OnProgress, OnHeader and OnBody callbacks, which each get `this`. Callers set the URL,
 * headers, body and proxy choice, then call Start and Drive (or Perform), which loops over perform
 * and poll until the transfer finishes, is cancelled, runs out of time or ends a short-body grace
 * period. OnHeader keeps only the last response's header block, passes Set-Cookie lines to the
 * installed jar, and can end the transfer once the headers are in; Finish records the outcome and
 * logs it when requests are observed.
 */
#include "web/curl-transfer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "platform/tls-trust.h"
#include "support/header-field.h"
#include "web/cancel-token.h"
#include "web/cookie-jar.h"
#include "web/request-log.h"
#include "web/web-page-request.h"

namespace tessaly {

namespace {

// Returns null for no lines. If an append fails, the rest are dropped and the partial list is
// returned. The caller owns the list and frees it with curl_slist_free_all.
curl_slist* ToList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) break;
    list = next;
  }
  return list;
}

// A poll never sleeps longer than this, so a missed wakeup costs at most this.
constexpr int kPollSliceMs = 100;

// Returns "" when the URL is null or yields no host.
std::string HostOf(const char* url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (!parsed) return host;
  char* part = nullptr;
  if (url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
    host = part;
  curl_free(part);
  curl_url_cleanup(parsed);
  return host;
}

}  // namespace

class TransferShare {
 public:
  // If curl_share_init fails, Handle() is null and transfers run without a share. The lock
  // callbacks receive `this`, so the object must outlive every handle using it; each CurlTransfer
  // keeps it alive through its shared_ptr.
  TransferShare() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransferShare::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransferShare::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    // Connections stay with each transfer's multi handle: libcurl does not
    // support a connection cache shared by concurrent threads.
  }
  ~TransferShare() {
    if (share_) curl_share_cleanup(share_);
  }
  TransferShare(const TransferShare&) = delete;
  TransferShare& operator=(const TransferShare&) = delete;

  CURLSH* Handle() const { return share_; }

 private:
  // There is one mutex for each curl_lock_data kind; a kind outside the array is not locked.
  static std::mutex* MutexFor(curl_lock_data data, void* self) {
    auto* share = static_cast<TransferShare*>(self);
    const auto index = static_cast<std::size_t>(data);
    return index < std::size(share->mutexes_) ? &share->mutexes_[index] : nullptr;
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    if (std::mutex* mutex = MutexFor(data, self)) mutex->lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    if (std::mutex* mutex = MutexFor(data, self)) mutex->unlock();
  }

  CURLSH* share_;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

namespace {

// One share per settings snapshot: a session resumed skips the certificate
// check, so a session made under other trusted authorities must not be offered.
std::shared_ptr<TransferShare> ShareFor(const std::shared_ptr<const WebSettings>& settings) {
  static std::mutex mutex;
  static std::weak_ptr<const WebSettings> owner;
  static std::shared_ptr<TransferShare> current;
  std::lock_guard lock(mutex);
  // The comparison is by snapshot pointer. A new snapshot, or an old one that has expired, gets a
  // fresh share; transfers still holding the previous share keep it until they let go. The
  // weak_ptr keeps old settings from being held alive here.
  if (!current || owner.lock() != settings) {
    current = std::make_shared<TransferShare>();
    owner = settings;
  }
  return current;
}

}  // namespace

void EnsureCurlInitialised() {
  static std::once_flag once;
  // curl_global_init runs once per process, even with many threads constructing transfers; its
  // result is not checked.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlTransfer::CurlTransfer() {
  EnsureCurlInitialised();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  settings_ = CurrentWebSettings();
  share_ = ShareFor(settings_);
  connectTo_ = ToList(settings_->connectTo);
  // When the easy or multi handle could not be created, no options are applied and Start refuses
  // to run.
  if (Usable()) ApplyCommonSettings();
}

CurlTransfer::~CurlTransfer() {
  // The easy handle is detached before either handle is cleaned up.
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
  curl_slist_free_all(connectTo_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(proxyHeaders_);
}

void CurlTransfer::ApplyCommonSettings() {
  // Keeps libcurl from using signals for timeouts, which threaded programs need.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
  if (share_ && share_->Handle()) curl_easy_setopt(easy_, CURLOPT_SHARE, share_->Handle());
  // Each setup goes back to the settings' proxy rule. Start calls ApplyProxy again once the URL is
  // known, because url_ may still be empty here.
  proxyMode_ = ProxyMode::kRule;
  namedProxy_.clear();
  ApplyProxy();
  if (connectTo_) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
  if (settings_->trust) settings_->trust->ApplyTo(easy_);
  // Limits are read again on every Reset, so a reused transfer follows changed limits. SetBodySink
  // may later replace maxBodyBytes_.
  limits_ = CurrentTransferLimits();
  maxBodyBytes_ = limits_.maxBodyBytes;
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.attemptDeadlineMs));
  // The low-speed rule is set only when both of its parts are positive.
  if (limits_.slowBodyBytesPerSecond > 0 && limits_.slowBodySeconds > 0) {
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(limits_.slowBodyBytesPerSecond));
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.slowBodySeconds));
  }
  stallMs_ = 0;
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  // Progress reports must be on for OnProgress to be called at all.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // The body cap is kept in OnBody: a size limit in libcurl would also refuse
  // HEAD answers that merely announce a large file.
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

void CurlTransfer::Reset() {
  if (!Usable()) return;
  // Detaches the handle first, so it is not attached to the multi handle when that handle is
  // replaced below.
  Abort();
  curl_easy_reset(easy_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(proxyHeaders_);
  curl_slist_free_all(connectTo_);
  headers_ = nullptr;
  headerLines_.clear();
  proxyHeaders_ = nullptr;
  // A reused request object follows a proxy override set since it was made.
  std::shared_ptr<const WebSettings> latest = CurrentWebSettings();
  // Snapshots are compared by pointer, so the multi handle is rebuilt only when the settings
  // object itself changed.
  if (latest != settings_) {
    // A kept connection was verified under the old settings: it goes, and the
    // old share stays until the handle has been moved to the new one.
    curl_multi_cleanup(multi_);
    multi_ = curl_multi_init();
  }
  settings_ = std::move(latest);
  // Holds the old share until this method returns, after ApplyCommonSettings has pointed the
  // handle at the new one.
  std::shared_ptr<TransferShare> previousShare = std::move(share_);
  share_ = ShareFor(settings_);
  connectTo_ = ToList(settings_->connectTo);
  url_.clear();
  followRedirects_ = false;
  stopAfterHeaders_ = false;
  stoppedAfterHeaders_ = false;
  // -1 means no short body is allowed after the headers; see OnHeader.
  shortBodyBytes_ = -1;
  shortBodyGrace_ = std::chrono::milliseconds(0);
  shortBodyUntil_.reset();
  outcome_ = Outcome::kIdle;
  code_ = CURLE_OK;
  body_.clear();
  bodySink_ = nullptr;
  sunkBytes_ = 0;
  headerBlock_.clear();
  status_ = 0;
  blockHasLocation_ = false;
  headersComplete_ = false;
  ApplyCommonSettings();
}

void CurlTransfer::SetUrl(const std::string& url) {
  url_ = url;
  // url_ is kept for ApplyProxy, ProxyInUse and the jar's Cookie header, which all read it later.
  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
}

void CurlTransfer::UseDirectConnection() {
  // Only records the choice; it takes effect when ApplyProxy runs in Start.
  proxyMode_ = ProxyMode::kDirect;
  namedProxy_.clear();
}

void CurlTransfer::UseNamedProxy(const std::string& proxy) {
  proxyMode_ = ProxyMode::kNamed;
  namedProxy_ = proxy;
}

void CurlTransfer::ApplyProxy() {
  switch (proxyMode_) {
    case ProxyMode::kRule:
      proxy_ = ChooseProxy(settings_->proxy, url_);
      break;
    case ProxyMode::kDirect:
      proxy_ = ProxyChoice{};
      break;
    case ProxyMode::kNamed:
      // A proxy named by the caller bypasses the settings rule and its exception list.
      proxy_ = ProxyChoice{namedProxy_, {}, false};
      break;
  }
  // Always both: an unset CURLOPT_PROXY or CURLOPT_NOPROXY would make libcurl
  // read the environment again behind the rule's back.
  curl_easy_setopt(easy_, CURLOPT_PROXY, proxy_.proxy.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, proxy_.noProxy.c_str());
}

bool CurlTransfer::ProxyInUse() const {
  // Only a proxy taken from the environment with a no_proxy list needs a host check; any other
  // non-empty proxy is always used.
  if (proxy_.proxy.empty()) return false;
  if (!proxy_.fromEnvironment || proxy_.noProxy.empty()) return true;
  // A redirect may have led to a host that no_proxy sends direct.
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string host = HostOf(effective && *effective ? effective : url_.c_str());
  return !NoProxyMatches(host, proxy_.noProxy);
}

// Returns "" while idle, running or done. The proxy's CONNECT answer is checked first: 407 reads
// as "proxy refused the connection" and 502 as "proxy could not reach the server".
std::string CurlTransfer::LastFailureReason() const {
  if (outcome_ == Outcome::kCancelled) return "cancelled";
  if (outcome_ != Outcome::kFailed) return {};
  long connectCode = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (connectCode >= 500)
    return "proxy could not reach the server (HTTP " + std::to_string(connectCode) + ")";
  if (connectCode >= 300)
    return "proxy refused the connection (HTTP " + std::to_string(connectCode) + ")";
  switch (code_) {
    case CURLE_OK:
      // A failure with CURLE_OK means libcurl never ran the transfer, as when Start could not
      // attach the handle.
      return "could not start";
    case CURLE_ABORTED_BY_CALLBACK:
      // stalled_ comes from OnProgress's own stall rule; otherwise a callback or Abort stopped the
      // transfer.
      return stalled_ ? "time-out" : "stopped";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy name not resolved";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "name not resolved";
    case CURLE_COULDNT_CONNECT: {
      if (ProxyInUse()) return "could not connect to the proxy";
      long error = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &error);
      return error == ECONNREFUSED ? "connection refused" : "could not connect";
    }
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl's words for its low-speed rule, the slow-body one here.
      if (std::string_view(errorText_).find("too slow") != std::string_view::npos)
        return "stalled (under " + std::to_string(limits_.slowBodyBytesPerSecond) +
               " bytes/s for " + std::to_string(limits_.slowBodySeconds) + " s)";
      return "time-out";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "certificate rejected";
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS handshake failed";
    case CURLE_WRITE_ERROR:
      // OnBody returns 0 when the size cap is reached or the sink refuses data.
      return "response too large or not stored";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_GOT_NOTHING:
      return "empty reply";
    case CURLE_PARTIAL_FILE:
      return "response cut off";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return "connection lost";
    default:
      return curl_easy_strerror(code_);
  }
}

// Each line goes through CurlHeaderLine. A suppressed name that is not among the lines is sent as
// "Name:", which makes libcurl drop its own header of that name. headerLines_ keeps the converted
// lines for AddJarCookies.
void CurlTransfer::SetHeaderLines(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& suppressed) {
  std::vector<std::string> converted;
  converted.reserve(lines.size() + suppressed.size());
  for (const std::string& line : lines) converted.push_back(CurlHeaderLine(line));
  for (const std::string& name : suppressed)
    if (!HasHeaderNamed(lines, name)) converted.push_back(name + ":");
  curl_slist_free_all(headers_);
  headers_ = ToList(converted);
  headerLines_ = std::move(converted);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

// Rebuilds the list from headerLines_, which stays unchanged, so calling Start again does not add
// the jar's cookies twice.
void CurlTransfer::AddJarCookies(const CookieJar& jar) {
  const std::string cookies = jar.HeaderFor(url_, CookieClockNow());
  if (cookies.empty()) return;
  std::vector<std::string> lines = headerLines_;
  bool joined = false;
  for (std::string& line : lines) {
    if (AsciiLowerText(HeaderName(line)) != "cookie") continue;
    // A Cookie line of the caller's own keeps its pairs first.
    line += (line.find(':') + 1 < line.size() ? "; " : " ") + cookies;
    joined = true;
    break;
  }
  if (!joined) lines.push_back("Cookie: " + cookies);
  curl_slist_free_all(headers_);
  headers_ = ToList(lines);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void CurlTransfer::SetProxyHeaderLines(const std::vector<std::string>& lines) {
  curl_slist_free_all(proxyHeaders_);
  proxyHeaders_ = ToList(lines);
  // Headers for the proxy's CONNECT are kept apart from the request headers, so neither set leaks
  // into the other.
  curl_easy_setopt(easy_, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(easy_, CURLOPT_PROXYHEADER, proxyHeaders_);
}

void CurlTransfer::SetBody(const Bytes& body) {
  // The size is set before the copy so that binary bodies containing zero bytes are copied whole;
  // after the copy, `body` may go away.
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.data());
}

void CurlTransfer::SetFollowRedirects(bool follow) {
  followRedirects_ = follow;
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
}

void CurlTransfer::SetConnectTimeout(int ms) {
  // A negative value becomes 0, which leaves libcurl's default connect timeout.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms > 0 ? ms : 0));
}

void CurlTransfer::SetStallTimeout(int ms) {
  const bool slowRule = limits_.slowBodyBytesPerSecond > 0 && limits_.slowBodySeconds > 0;
  // A stall as long as the slow-body period fails that rule first.
  const bool covered = slowRule && ms >= limits_.slowBodySeconds * 1000LL;
  stallMs_ = ms > 0 && !covered ? ms : 0;
}

int CurlTransfer::OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                             curl_off_t uploaded) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  const auto now = std::chrono::steady_clock::now();
  // Any change in the combined byte counts resets the stall clock. After stallMs_ without
  // movement, returning 1 makes libcurl abort with CURLE_ABORTED_BY_CALLBACK.
  const curl_off_t moved = downloaded + uploaded;
  if (moved != transfer->movedBytes_) {
    transfer->movedBytes_ = moved;
    transfer->lastMoved_ = now;
    return 0;
  }
  if (transfer->stallMs_ > 0 &&
      now - transfer->lastMoved_ >= std::chrono::milliseconds(transfer->stallMs_)) {
    transfer->stalled_ = true;
    return 1;
  }
  return 0;
}

bool CurlTransfer::Start() {
  if (!Usable() || attached_) return false;
  // The proxy is chosen again now that the URL and any proxy override are set.
  ApplyProxy();
  // Only with a jar installed: otherwise the request stays exactly as set.
  if (const std::shared_ptr<CookieJar> jar = InstalledCookieJar()) AddJarCookies(*jar);
  // Checked after the cookie header is built but before attaching, so a cancelled thread opens no
  // connection.
  if (CurrentThreadCancelled()) {
    outcome_ = Outcome::kCancelled;
    return false;
  }
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    outcome_ = Outcome::kFailed;
    return false;
  }
  attached_ = true;
  outcome_ = Outcome::kRunning;
  startedAt_ = std::chrono::steady_clock::now();
  // The stall clock starts at attach time, so time spent connecting also counts towards a stall.
  lastMoved_ = startedAt_;
  movedBytes_ = 0;
  stalled_ = false;
  // Cleared so that the "too slow" test in LastFailureReason reads only this attempt's message.
  errorText_[0] = '\0';
  shortBodyUntil_.reset();
  return true;
}

namespace {

// Fields that libcurl cannot report stay at their defaults; total time is converted from
// microseconds to milliseconds.
RequestRecord FinishedRecord(const CurlTransfer& transfer) {
  RequestRecord record;
  char* text = nullptr;
  if (curl_easy_getinfo(transfer.Easy(), CURLINFO_EFFECTIVE_METHOD, &text) == CURLE_OK && text)
    record.method = text;
  text = nullptr;
  if (curl_easy_getinfo(transfer.Easy(), CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
    record.address = text;
  record.status = transfer.Status();
  curl_off_t micros = 0;
  if (curl_easy_getinfo(transfer.Easy(), CURLINFO_TOTAL_TIME_T, &micros) == CURLE_OK)
    record.milliseconds = static_cast<long long>(micros / 1000);
  record.failure = transfer.LastFailureReason();
  return record;
}

}  // namespace

void CurlTransfer::Finish(CURLcode code) {
  curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  code_ = code;
  // Stopping after the headers counts as done, even though libcurl reports the header callback's
  // refusal as an error.
  outcome_ = (code == CURLE_OK || stoppedAfterHeaders_) ? Outcome::kDone : Outcome::kFailed;
  if (RequestObserved()) NoteRequest(FinishedRecord(*this));
}

// With no deadline, this runs until the transfer finishes or is cancelled. At a deadline it
// returns kRunning and leaves the handle attached, so Drive can be called again. The waker
// captures only the multi handle, and RemoveWaker at the end ensures it has stopped running before
// Drive returns.
CurlTransfer::Outcome CurlTransfer::Drive(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!attached_) return outcome_;
  const CancelTokenPtr token = CurrentCancelToken();
  std::uint64_t waker = 0;
  if (token) {
    CURLM* multi = multi_;
    waker = token->AddWaker([multi] { curl_multi_wakeup(multi); });
  }
  while (true) {
    // Checked on every pass, so a cancel lands within one poll slice even if the wakeup is missed.
    if (token && token->IsCancelled()) {
      Abort();
      outcome_ = Outcome::kCancelled;
      break;
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    bool finished = false;
    // Reads the finished messages until this transfer's own result is found.
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        Finish(message->data.result);
        finished = true;
        break;
      }
    }
    if (finished) break;
    int waitMs = kPollSliceMs;
    if (shortBodyUntil_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *shortBodyUntil_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // The answer is in; only the connection is lost.
        stoppedAfterHeaders_ = true;
        Finish(CURLE_OK);
        break;
      }
      // One extra millisecond keeps the poll from waking just before the grace period ends and
      // spinning.
      waitMs = static_cast<int>(std::min<long long>(left.count() + 1, waitMs));
    }
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // The deadline leaves the transfer attached with its outcome still running.
      if (left.count() <= 0) break;
      waitMs = static_cast<int>(std::min<long long>(left.count(), waitMs));
    }
    // Sleeps at most waitMs; socket activity or the cancel waker's curl_multi_wakeup ends the wait
    // early.
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
  if (token) token->RemoveWaker(waker);
  return outcome_;
}

CurlTransfer::Outcome CurlTransfer::Perform() {
  if (!Start()) return outcome_;
  return Drive(std::nullopt);
}

void CurlTransfer::Abort() {
  // Does nothing when not attached, so an outcome set by Finish stays. An aborted transfer is not
  // logged.
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
    outcome_ = Outcome::kFailed;
    code_ = CURLE_ABORTED_BY_CALLBACK;
  }
}

std::vector<std::string> CurlTransfer::HeaderLines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < headerBlock_.size()) {
    std::size_t end = headerBlock_.find("\r\n", start);
    if (end == std::string::npos) end = headerBlock_.size();
    // Empty pieces, such as the blank line that ends the block, are skipped; the status line is
    // removed below.
    if (end > start) lines.push_back(headerBlock_.substr(start, end - start));
    start = end + 2;
  }
  if (!lines.empty() && StartsWith(lines.front(), "HTTP/")) lines.erase(lines.begin());
  return lines;
}

size_t CurlTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  // libcurl calls this once per header line, including the status line and the blank line at the
  // end. Returning any count other than `length` ends the transfer.
  const size_t length = size * count;
  // Header bytes are not in the progress counts, yet they move.
  transfer->lastMoved_ = std::chrono::steady_clock::now();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWith(line, "HTTP/")) {
    // Each response (redirect, 1xx) starts a fresh block: only the last counts.
    transfer->headerBlock_.clear();
    transfer->headersComplete_ = false;
    transfer->blockHasLocation_ = false;
    const std::size_t space = line.find(' ');
    // The status comes from the text after the first space; "HTTP/1.1 200 OK" gives 200.
    transfer->status_ = space == std::string_view::npos
                            ? 0
                            : static_cast<int>(TextToInteger(line.substr(space + 1)));
  } else if (!line.empty() && AsciiLowerText(HeaderName(line)) == "location") {
    transfer->blockHasLocation_ = true;
  } else if (!line.empty() && AsciiLowerText(HeaderName(line)) == "set-cookie") {
    // Stored at once against the effective URL, so cookies from a redirect or an interim answer
    // apply to that hop's host.
    if (const std::shared_ptr<CookieJar> jar = InstalledCookieJar()) {
      char* address = nullptr;
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos &&
          curl_easy_getinfo(transfer->easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK &&
          address)
        jar->StoreFromResponse(address, line.substr(colon + 1), CookieClockNow());
    }
  }
  transfer->headerBlock_.append(line);
  transfer->headerBlock_.append("\r\n");
  if (line.empty()) {
    transfer->headersComplete_ = true;
    const int status = transfer->status_;
    const bool interim = status >= 100 && status < 200;
    const bool redirected =
        transfer->followRedirects_ && status >= 300 && status < 400 && transfer->blockHasLocation_;
    // Interim 1xx answers and redirects that will be followed pass through; only the final answer
    // can stop the transfer here.
    if (transfer->stopAfterHeaders_ && !interim && !redirected) {
      if (transfer->shortBodyBytes_ >= 0) {
        const Text announced = HeaderLineValue(transfer->HeaderLines(), "Content-Length");
        const std::int64_t bytes = announced.empty() ? -1 : TextToInteger(announced);
        // With shortBodyBytes_ 4096 and Content-Length 120, the body may still arrive until now
        // plus the larger of the grace and the time taken so far: 300 ms taken with a 100 ms grace
        // waits 300 ms. A missing Content-Length gives -1 and stops at once.
        if (bytes >= 0 && bytes <= transfer->shortBodyBytes_) {
          const auto now = std::chrono::steady_clock::now();
          const auto took =
              std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->startedAt_);
          transfer->shortBodyUntil_ = now + std::max(transfer->shortBodyGrace_, took);
          return length;
        }
      }
      transfer->stoppedAfterHeaders_ = true;
      return 0;
    }
  }
  return length;
}

size_t CurlTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  // During the grace period, body bytes are accepted but discarded.
  if (transfer->shortBodyUntil_) return size * count;
  if (transfer->stopAfterHeaders_) return 0;
  if (transfer->bodySink_) {
    const auto length = static_cast<long long>(size * count);
    // The cap counts all bytes given to the sink; going over it, or the sink returning false,
    // aborts with a write error.
    if (transfer->sunkBytes_ + length > transfer->maxBodyBytes_) return 0;
    transfer->sunkBytes_ += length;
    return transfer->bodySink_(std::string_view(data, size * count)) ? size * count : 0;
  }
  // The same cap applies to the body kept in memory.
  if (static_cast<long long>(transfer->body_.size() + size * count) > transfer->maxBodyBytes_)
    return 0;
  transfer->body_.append(data, size * count);
  return size * count;
}

void CurlTransfer::SetBodySink(std::function<bool(std::string_view)> sink, long long maxBodyBytes) {
  bodySink_ = std::move(sink);
  // This cap replaces the one from the transfer limits until the next Reset.
  maxBodyBytes_ = maxBodyBytes;
  sunkBytes_ = 0;
}

std::string CurlHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos &&
      line.find_first_not_of(' ', colon + 1) == std::string_view::npos) {
    return std::string(line.substr(0, colon)) + ";";
  }
  return std::string(line);
}

}  // namespace tessaly
