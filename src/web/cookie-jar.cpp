/*
 * Parses Netscape cookie files and Set-Cookie header values into Cookie records kept in a
 * mutex-guarded vector. It also builds the Cookie header for a request address by filtering stored
 * cookies on expiry, secure scheme, domain and path. Addresses are split with libcurl's URL parser
 * into a lower-cased scheme and host and a path that always starts with "/". Put replaces a stored
 * cookie with the same name, domain and path, or appends a new one, so the vector keeps
 * first-insertion order; HeaderFor uses that order to break ties after path length. A process-wide
 * jar is installed and fetched under its own mutex, and CookieClockNow gives the wall-clock
 * seconds that callers pass in as `now`.
 */
#include "web/cookie-jar.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include "support/text.h"

namespace tessaly {

namespace {

// Lowers ASCII A-Z only; every other byte, including UTF-8 sequences, is kept as it is.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces and tabs from both ends, but a carriage return only from the end.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Always returns at least one piece: empty text gives one empty piece, and "a;;b" gives "a", "",
// "b". StoreFromResponse reads pieces[0] without a size check because of this.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool IsIpAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

struct AddressParts {
  std::string scheme, host, path;
};

// The address is copied so that libcurl gets a NUL-terminated string. On any failed step this
// returns false and leaves `parts` untouched.
bool SplitAddress(std::string_view address, AddressParts& parts) {
  CURLU* url = curl_url();
  if (!url) return false;
  const std::string copy(address);
  bool ok = curl_url_set(url, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  char* path = nullptr;
  ok = ok && curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
       curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
       curl_url_get(url, CURLUPART_PATH, &path, 0) == CURLUE_OK;
  if (ok) {
    parts.scheme = Lower(scheme);
    parts.host = Lower(host);
    // Guarantees a leading "/" whatever form libcurl returns the path in.
    parts.path = path[0] == '/' ? path : "/" + std::string(path);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(path);
  curl_url_cleanup(url);
  return ok;
}

// RFC 6265's default-path: the request path up to its last "/", or "/".
std::string DefaultPath(const std::string& requestPath) {
  // "/a/b/c" gives "/a/b"; "/a" has its only slash at 0 and gives "/"; a path with no slash also
  // gives "/".
  const std::size_t slash = requestPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return requestPath.substr(0, slash);
}

bool Expired(const Cookie& cookie, std::int64_t now) {
  // An expiry of 0 is a session cookie and never expires here; any other value counts as expired
  // from that second on.
  return cookie.expires != 0 && cookie.expires <= now;
}

bool SameCookie(const Cookie& a, const Cookie& b) {
  // The identity used for replacing and deleting; includeSubdomains and the flags play no part in
  // it.
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// The installed jar is guarded apart from each jar's own mutex, so fetching it never waits on
// cookie work.
std::mutex installedMutex;
std::shared_ptr<CookieJar> installed;

}  // namespace

bool CookieDomainMatches(const Cookie& cookie, std::string_view host) {
  const std::string lowered = Lower(host);
  // An exact host match is accepted even for IP addresses and host-only cookies. cookie.domain is
  // expected to be lower case already.
  if (lowered == cookie.domain) return true;
  if (!cookie.includeSubdomains || IsIpAddress(lowered)) return false;
  // With domain "example.com", "a.example.com" matches but "badexample.com" does not. The size
  // test rules out a host that is only "." plus the domain.
  return lowered.size() > cookie.domain.size() + 1 && EndsWith(lowered, "." + cookie.domain);
}

bool CookiePathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (requestPath == cookiePath) return true;
  // With cookie path "/docs", "/docs/x" matches and "/docsx" does not; with cookie path "/docs/",
  // "/docs/x" matches through the trailing-slash rule.
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return (!cookiePath.empty() && cookiePath.back() == '/') ||
         (requestPath.size() > cookiePath.size() && requestPath[cookiePath.size()] == '/');
}

void CookieJar::AddNetscapeText(std::string_view text) {
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool httpOnly = false;
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    // The HttpOnly prefix is tested before the comment rule, because such a line also begins with
    // "#".
    if (line.substr(0, kHttpOnly.size()) == kHttpOnly) {
      httpOnly = true;
      line.remove_prefix(kHttpOnly.size());
    } else if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::vector<std::string_view> fields = Split(line, '\t');
    // A cookie without a value is written with six fields.
    if (fields.size() != 7 && fields.size() != 6) continue;
    Cookie cookie;
    std::string_view domain = fields[0];
    // The leading dot is only dropped; subdomain matching comes from field 1, not from the dot.
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty() || fields[5].empty()) continue;
    cookie.domain = Lower(domain);
    // Any flag text other than "true" in any case, such as "yes" or "1", reads as false.
    cookie.includeSubdomains = Lower(fields[1]) == "true";
    cookie.path = fields[2].empty() ? "/" : std::string(fields[2]);
    cookie.secure = Lower(fields[3]) == "true";
    const std::string_view expiry = fields[4];
    // Only an all-digit expiry is kept, so an empty or negative field drops the line; "0" loads as
    // a session cookie.
    if (expiry.empty() ||
        !std::all_of(expiry.begin(), expiry.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    cookie.expires = TextToInteger(Text(expiry));
    cookie.name = std::string(fields[5]);
    if (fields.size() == 7) cookie.value = std::string(fields[6]);
    cookie.httpOnly = httpOnly;
    // A later line with the same name, domain and path replaces an earlier one.
    Put(std::move(cookie));
  }
}

void CookieJar::Put(Cookie cookie) {
  std::lock_guard lock(mutex_);
  for (Cookie& kept : cookies_) {
    if (SameCookie(kept, cookie)) {
      // The replacement takes over the old cookie's position, so the header order does not change
      // when a server refreshes a cookie.
      kept = std::move(cookie);
      return;
    }
  }
  cookies_.push_back(std::move(cookie));
}

std::string CookieJar::HeaderFor(std::string_view address, std::int64_t now) const {
  AddressParts parts;
  if (!SplitAddress(address, parts)) return {};
  // Any other scheme gets no cookies, even if a stored domain and path would match.
  if (parts.scheme != "http" && parts.scheme != "https") return {};
  std::vector<const Cookie*> matching;
  // The lock is taken after the URL parsing and is held until the header is built, because
  // `matching` points into cookies_.
  std::lock_guard lock(mutex_);
  for (const Cookie& cookie : cookies_) {
    if (Expired(cookie, now)) continue;
    if (cookie.secure && parts.scheme != "https") continue;
    if (!CookieDomainMatches(cookie, parts.host)) continue;
    if (!CookiePathMatches(cookie.path, parts.path)) continue;
    matching.push_back(&cookie);
  }
  // A stable sort: for paths "/" and "/a", the "/a" cookie comes first; cookies with equally long
  // paths keep their jar order.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    return a->path.size() > b->path.size();
  });
  std::string header;
  for (const Cookie* cookie : matching) {
    if (!header.empty()) header += "; ";
    // Names and values are joined as stored, with no quoting or escaping.
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

void CookieJar::StoreFromResponse(std::string_view address, std::string_view setCookie,
                                  std::int64_t now) {
  AddressParts parts;
  if (!SplitAddress(address, parts)) return;
  const std::vector<std::string_view> pieces = Split(setCookie, ';');
  const std::string_view pair = Trimmed(pieces[0]);
  const std::size_t equals = pair.find('=');
  // A first piece with no "=" or an empty name makes the whole header ignored.
  if (equals == std::string_view::npos || Trimmed(pair.substr(0, equals)).empty()) return;
  Cookie cookie;
  cookie.name = std::string(Trimmed(pair.substr(0, equals)));
  cookie.value = std::string(Trimmed(pair.substr(equals + 1)));
  cookie.domain = parts.host;
  // Without a Domain attribute the cookie is host-only for the exact request host; without a Path
  // attribute it takes the default path.
  cookie.path = DefaultPath(parts.path);
  bool maxAgeSeen = false;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view attribute = Trimmed(pieces[i]);
    const std::size_t at = attribute.find('=');
    // An attribute with no "=" takes its whole text as the name and gets an empty value, so
    // "Secure" and "HttpOnly" work.
    const std::string name = Lower(Trimmed(attribute.substr(0, at)));
    const std::string_view value =
        at == std::string_view::npos ? std::string_view() : Trimmed(attribute.substr(at + 1));
    if (name == "domain" && !value.empty()) {
      std::string domain = Lower(value);
      // For host "a.example.com", "Domain=.example.com" is accepted, but "Domain=other.com" drops
      // the whole cookie rather than falling back to host-only.
      if (domain.front() == '.') domain.erase(0, 1);
      Cookie probe;
      probe.domain = domain;
      probe.includeSubdomains = true;
      // A server may not set cookies for a domain it does not belong to.
      if (domain.empty() || !CookieDomainMatches(probe, parts.host)) return;
      cookie.domain = domain;
      cookie.includeSubdomains = true;
    } else if (name == "path" && !value.empty() && value.front() == '/') {
      cookie.path = std::string(value);
    } else if (name == "secure") {
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.httpOnly = true;
    } else if (name == "max-age" && !value.empty()) {
      maxAgeSeen = true;
      const std::int64_t seconds = TextToInteger(Text(value));
      // A Max-Age of zero or less sets expiry 1, which is long past, so the cookie is deleted
      // below. Max-Age wins over Expires in either order: a later Expires is skipped, and a later
      // Max-Age overwrites.
      cookie.expires = seconds <= 0 ? 1 : now + seconds;
    } else if (name == "expires" && !maxAgeSeen && !value.empty()) {
      const std::string date(value);
      // curl_getdate returns -1 for a date it cannot read, which leaves the cookie a session
      // cookie. Dates at or before the epoch become 1 so they read as expired and not as 0.
      const time_t when = curl_getdate(date.c_str(), nullptr);
      if (when != -1) cookie.expires = when <= 0 ? 1 : static_cast<std::int64_t>(when);
    }
  }
  // An already-expired cookie removes any stored cookie of the same identity and is not stored
  // itself; this is how servers delete cookies.
  if (Expired(cookie, now)) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const Cookie& kept) { return SameCookie(kept, cookie); });
    return;
  }
  Put(std::move(cookie));
}

std::string CookieJar::ToNetscapeText(std::int64_t now) const {
  std::string text = "# Netscape HTTP Cookie File\n";
  std::lock_guard lock(mutex_);
  for (const Cookie& cookie : cookies_) {
    if (Expired(cookie, now)) continue;
    if (cookie.httpOnly) text += "#HttpOnly_";
    // A cookie that includes subdomains is written with a leading dot. Session cookies are written
    // with expiry 0, which AddNetscapeText reads back as a session cookie.
    text += (cookie.includeSubdomains ? "." : "") + cookie.domain + "\t" +
            (cookie.includeSubdomains ? "TRUE" : "FALSE") + "\t" + cookie.path + "\t" +
            (cookie.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(cookie.expires) + "\t" +
            cookie.name + "\t" + cookie.value + "\n";
  }
  return text;
}

std::vector<Cookie> CookieJar::Cookies() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers may read it while other threads change the
  // jar.
  return cookies_;
}

void InstallCookieJar(std::shared_ptr<CookieJar> jar) {
  std::lock_guard lock(installedMutex);
  installed = std::move(jar);
}

std::shared_ptr<CookieJar> InstalledCookieJar() {
  std::lock_guard lock(installedMutex);
  return installed;
}

std::int64_t CookieClockNow() {
  // Wall-clock seconds since 1970, on the same scale as curl_getdate results and Netscape file
  // expiries.
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tessaly
