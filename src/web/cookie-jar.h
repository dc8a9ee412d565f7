// Cookies a user brings along (a Netscape cookie file) and those the service
// sets during a run, sent with every request whose address they match.
//
// Nothing here is active unless a jar is installed: without one, every request
// goes out exactly as it always did. Values never leave this jar except in
// the Cookie header and in a cookie file the user asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

struct Cookie {
  std::string domain;  // lower case, without a leading dot
  bool includeSubdomains = false;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  std::int64_t expires = 0;  // seconds since 1970; 0 for a session cookie
  std::string name;
  std::string value;
};

class CookieJar {
 public:
  // The lines of a Netscape cookie file: domain, include-subdomains flag,
  // path, secure, expiry, name, value, separated by tabs; "#HttpOnly_" before
  // the domain marks an HttpOnly cookie, other lines starting with "#" and
  // blank lines are comments. A line that is not a cookie is skipped, as
  // curl and the browsers' exporters skip it.
  void AddNetscapeText(std::string_view text);

  // "a=1; b=2" for an absolute http or https address; "" when no cookie
  // matches it. The longer path goes first, then the order the jar has.
  std::string HeaderFor(std::string_view address, std::int64_t now) const;

  // A Set-Cookie header value of the answer to `address`.
  void StoreFromResponse(std::string_view address, std::string_view setCookie, std::int64_t now);

  // The jar as a Netscape cookie file, expired cookies left out.
  std::string ToNetscapeText(std::int64_t now) const;

  std::vector<Cookie> Cookies() const;

 private:
  void Put(Cookie cookie);

  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

// Whether `host` lies in the cookie's domain by the cookie's rule.
bool CookieDomainMatches(const Cookie& cookie, std::string_view host);
// RFC 6265's path-match: the same path, or a prefix ending at a "/".
bool CookiePathMatches(std::string_view cookiePath, std::string_view requestPath);

// The jar every request path consults; none by default.
void InstallCookieJar(std::shared_ptr<CookieJar> jar);
std::shared_ptr<CookieJar> InstalledCookieJar();

// Seconds since 1970 now.
std::int64_t CookieClockNow();

}  // namespace tessaly
