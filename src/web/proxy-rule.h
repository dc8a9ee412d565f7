// The one proxy rule of every request path. Without an override a request
// follows the environment as libcurl would: <scheme>_proxy (http_proxy only in
// lower case, since HTTP_PROXY can be set by a CGI request's "Proxy:" header),
// else https_proxy/HTTPS_PROXY, else all_proxy/ALL_PROXY, unless the host is in
// no_proxy/NO_PROXY. Empty variables count as unset. The override (tessaly-cli
// --proxy) replaces all of them: "" is direct, anything else is a named proxy.
// A named proxy is never bypassed for a no_proxy host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

struct ProxyRule {
  std::optional<std::string> override;
  std::string httpProxy;
  std::string httpsProxy;
  std::string allProxy;
  std::string noProxy;
};

// The rule of the proxy variables; where none names a proxy, the rule of the
// system's own setting, with no_proxy still taken from the environment.
ProxyRule ProxyRuleFromEnvironment();

// The rule a system proxy setting gives (platform/system-proxy.h): "host:port"
// for every scheme, or per scheme as "http=host:port;https=host:port"; the
// bypass list as a no_proxy list ("<local>" as the loopback names, "*.x.com"
// as ".x.com"; other patterns with "*" cannot be said there and are left out).
ProxyRule ProxyRuleFromSystemSetting(std::string_view proxy, std::string_view bypass);

// What one request uses: the values for CURLOPT_PROXY and CURLOPT_NOPROXY.
struct ProxyChoice {
  std::string proxy;    // "" direct
  std::string noProxy;  // "" with a named proxy or none
  // Taken from the environment, so libcurl checks no_proxy again on redirects.
  bool fromEnvironment = false;
};

// For an absolute http or https address; a request follows its redirects
// through the same proxy (hosts in no_proxy excepted).
ProxyChoice ChooseProxy(const ProxyRule& rule, std::string_view url);
// The no_proxy test of libcurl 7.88: "*" matches all; names match themselves
// and their subdomains, letter case ignored, one leading and one trailing dot
// ignored; IP addresses match exactly or by CIDR prefix.
bool NoProxyMatches(std::string_view host, std::string_view list);

}  // namespace tessaly
