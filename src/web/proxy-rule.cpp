/*
 * Builds the proxy rule from the proxy variables or, failing those, the system setting, and turns
 * it into the proxy and no-proxy values for one request. ChooseProxy is the usual entry point. An
 * override wins outright. Otherwise it parses the address with libcurl's URL interface, picks the
 * scheme's proxy or all_proxy, and clears it when NoProxyMatches finds the host in the no_proxy
 * list. NoProxyMatches sorts the host into a name, an IPv4 or an IPv6 address, and uses PrefixBits
 * and the two address matchers for CIDR entries.
 */
#include "web/proxy-rule.h"

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ip-address.h"
#include "platform/system-proxy.h"
#include "support/text.h"

namespace tessaly {

namespace {

// libcurl's reading: an empty variable counts as unset.
std::string Variable(const char* name) {
  // getenv gives null for an absent variable; null and empty both end as "".
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The lower-case name wins; the upper-case one is read only when the lower is unset or empty.
std::string FirstSet(const char* lower, const char* upper) {
  std::string value = Variable(lower);
  return value.empty() ? Variable(upper) : value;
}

// Splits on ';', space and tab, and drops empty pieces: "http=a:1; https=b:2" gives "http=a:1" and
// "https=b:2", and "a;;b" gives "a" and "b".
std::vector<std::string_view> SplitSetting(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of("; \t", at);
    const std::string_view piece = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return pieces;
}

// The prefix length after a slash, read as libcurl reads it (a sign, then the
// leading digits); -1 when that is negative or above `most`, and such an entry
// then matches nothing. Never a shift by a count the type does not have.
int PrefixBits(std::string_view text, int most) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int bits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    bits = bits * 10 + (text[at] - '0');
    // Stopping as soon as the value passes `most` keeps a long run of digits from overflowing:
    // "999999" with most 32 returns -1 at its second digit.
    if (bits > most) return -1;
  }
  // "+24" and "24x" give 24; "-0" and "" give 0, which the matchers read as an exact match; "-8"
  // gives -1.
  return negative && bits != 0 ? -1 : bits;
}

bool Ipv4Matches(const std::string& host, const std::string& network, int bits) {
  if (bits < 0 || bits > 32) return false;
  std::array<std::uint8_t, 4> address{}, check{};
  if (!ParseIpv4(host, address) || !ParseIpv4(network, check)) return false;
  // A prefix of 0 (also the value when no slash was given) asks for an exact match, as does 32.
  // Only 1 to 31 reach the shift, so the shift stays below 32 bits.
  if (bits == 0 || bits == 32) return address == check;
  const auto number = [](const std::array<std::uint8_t, 4>& b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  };
  const std::uint32_t mask = 0xFFFFFFFFu << (32 - bits);
  return ((number(address) ^ number(check)) & mask) == 0;
}

bool Ipv6Matches(const std::string& host, const std::string& network, int bits) {
  if (bits < 0 || bits > 128) return false;
  // As for IPv4, no prefix or a prefix of 0 means the whole address must match.
  if (bits == 0) bits = 128;
  std::array<std::uint8_t, 16> address{}, check{};
  if (!ParseIpv6(host, address) || !ParseIpv6(network, check)) return false;
  const int bytes = bits / 8;
  const int rest = bits % 8;
  if (std::memcmp(address.data(), check.data(), static_cast<std::size_t>(bytes)) != 0) return false;
  // bytes is 16 only when rest is 0, so address[bytes] is read only at an index up to 15. For bits
  // 20, two whole bytes are compared, then the top 4 bits of the third.
  return rest == 0 || ((address[bytes] ^ check[bytes]) & (0xFF << (8 - rest)) & 0xFF) == 0;
}

}  // namespace

ProxyRule ProxyRuleFromEnvironment() {
  ProxyRule rule;
  rule.httpProxy = Variable("http_proxy");
  rule.httpsProxy = FirstSet("https_proxy", "HTTPS_PROXY");
  rule.allProxy = FirstSet("all_proxy", "ALL_PROXY");
  rule.noProxy = FirstSet("no_proxy", "NO_PROXY");
  // The system setting is read only when no variable names a proxy; a no_proxy variable alone does
  // not prevent this, and a non-empty one replaces the system bypass list.
  if (rule.httpProxy.empty() && rule.httpsProxy.empty() && rule.allProxy.empty()) {
    const SystemProxySetting system = ReadSystemProxySetting();
    if (!system.proxy.empty()) {
      ProxyRule fromSystem = ProxyRuleFromSystemSetting(system.proxy, system.bypass);
      if (!rule.noProxy.empty()) fromSystem.noProxy = rule.noProxy;
      return fromSystem;
    }
  }
  return rule;
}

bool NoProxyMatches(std::string_view host, std::string_view list) {
  // An empty list bypasses nothing, and an empty host (as ChooseProxy passes for an address it
  // could not parse) never matches.
  if (list.empty() || host.empty()) return false;
  if (list == "*") return true;
  enum class Kind { kName, kIpv4, kIpv6 } kind = Kind::kName;
  std::string name(host);
  // A bracketed host is taken as IPv6 with the brackets removed, so "[::1]" becomes "::1";
  // anything after ']' is ignored.
  if (name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string::npos) return false;
    name = name.substr(1, close - 1);
    kind = Kind::kIpv6;
  } else {
    std::array<std::uint8_t, 4> ignored{};
    std::array<std::uint8_t, 16> ignored6{};
    // A trailing dot is dropped only from names: "example.com." is compared as "example.com".
    if (ParseIpv4(name, ignored))
      kind = Kind::kIpv4;
    else if (ParseIpv6(name, ignored6))
      kind = Kind::kIpv6;
    else if (name.back() == '.')
      name.pop_back();
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
  // Entries are separated by commas and blanks; runs of either produce only empty tokens, which
  // are skipped.
  while (at < list.size()) {
    while (at < list.size() && blank(list[at])) ++at;
    const std::size_t start = at;
    while (at < list.size() && !blank(list[at]) && list[at] != ',') ++at;
    std::string_view token = list.substr(start, at - start);
    if (!token.empty()) {
      bool match = false;
      if (kind == Kind::kName) {
        if (token.back() == '.') token.remove_suffix(1);
        if (!token.empty() && token.front() == '.') token.remove_prefix(1);
        const std::string_view whole(name);
        if (token.size() == whole.size()) {
          match = AsciiLowerText(token) == AsciiLowerText(whole);
        } else if (token.size() < whole.size()) {
          match =
              whole[whole.size() - token.size() - 1] == '.' &&
              AsciiLowerText(token) == AsciiLowerText(whole.substr(whole.size() - token.size()));
        }
      } else {
        std::string network(token);
        int bits = 0;
        const std::size_t slash = network.find('/');
        if (slash != std::string::npos) {
          // Without a slash, bits stays 0 and the matchers read it as an exact match; an entry
          // that does not parse as an address of the host's kind matches nothing.
          bits = PrefixBits(std::string_view(network).substr(slash + 1),
                            kind == Kind::kIpv4 ? 32 : 128);
          network.resize(slash);
        }
        match = kind == Kind::kIpv4 ? Ipv4Matches(name, network, bits)
                                    : Ipv6Matches(name, network, bits);
      }
      if (match) return true;
    }
    while (at < list.size() && list[at] == ',') ++at;
  }
  return false;
}

ProxyRule ProxyRuleFromSystemSetting(std::string_view proxy, std::string_view bypass) {
  ProxyRule rule;
  for (std::string_view entry : SplitSetting(proxy)) {
    const std::size_t equals = entry.find('=');
    // An entry without '=' applies to every scheme; when several appear, the last one wins.
    if (equals == std::string_view::npos) {
      rule.allProxy = std::string(entry);
      continue;
    }
    const std::string scheme = AsciiLowerText(entry.substr(0, equals));
    const std::string address(entry.substr(equals + 1));
    // Scheme names other than http and https are ignored.
    if (scheme == "http") rule.httpProxy = address;
    if (scheme == "https") rule.httpsProxy = address;
  }
  std::string noProxy;
  const auto add = [&noProxy](std::string_view host) {
    if (!noProxy.empty()) noProxy += ',';
    noProxy += host;
  };
  for (std::string_view entry : SplitSetting(bypass)) {
    if (entry == "<local>") {
      add("localhost,127.0.0.1,::1");
    } else if (entry.substr(0, 2) == "*." && entry.find('*', 1) == std::string_view::npos) {
      add(entry.substr(1));
    } else if (entry.find('*') == std::string_view::npos) {
      add(entry);
    }
  }
  rule.noProxy = noProxy;
  return rule;
}

ProxyChoice ChooseProxy(const ProxyRule& rule, std::string_view url) {
  ProxyChoice choice;
  // An override, even an empty one, is used as it stands: there is no no_proxy list and
  // fromEnvironment stays false, so no host is bypassed.
  if (rule.override) {
    choice.proxy = *rule.override;
    return choice;
  }
  choice.fromEnvironment = true;
  choice.noProxy = rule.noProxy;
  std::string scheme, host;
  // When the address does not parse, scheme and host stay empty: the request then gets all_proxy,
  // and the empty host matches no no_proxy entry.
  if (CURLU* parsed = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
      if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part)
        scheme = AsciiLowerText(part);
      curl_free(part);
      part = nullptr;
      if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
      curl_free(part);
    }
    curl_url_cleanup(parsed);
  }
  if (scheme == "http")
    choice.proxy = rule.httpProxy;
  else if (scheme == "https")
    choice.proxy = rule.httpsProxy;
  // Falls back to all_proxy when the scheme's own proxy is empty or the scheme is neither http nor
  // https.
  if (choice.proxy.empty()) choice.proxy = rule.allProxy;
  // A bypassed host goes direct. noProxy stays in the choice so that libcurl can test later hosts
  // of a redirect chain.
  if (NoProxyMatches(host, rule.noProxy)) choice.proxy.clear();
  return choice;
}

}  // namespace tessaly
