// Deployment settings that every request path honours, read from the
// environment at first use:
//
//   TESSALY_CONNECT_TO  HOST1:PORT1:HOST2:PORT2[,...]  A request for HOST1:PORT1
//                       is sent to HOST2:PORT2; the Host header and the TLS server
//                       name stay HOST1. HOST1 is compared without regard to case;
//                       an empty HOST1 or PORT1 matches any.
//   TESSALY_CA_BUNDLE   A PEM file of extra certificate authorities, trusted
//                       together with the system's store.
//
// They let tests and the demo point the real host names at a local service
// without weakening certificate verification.
//
// The proxy variables are read at the same time, as libcurl reads them (see
// ProxyRule).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

class TlsTrust;

// The one proxy rule of every request path. Without an override a request
// follows the environment as libcurl would: <scheme>_proxy (http_proxy only in
// lower case, since HTTP_PROXY can be set by a CGI request's "Proxy:" header),
// else https_proxy/HTTPS_PROXY, else all_proxy/ALL_PROXY, unless the host is in
// no_proxy/NO_PROXY. Empty variables count as unset. The override (tessaly-cli
// --proxy) replaces all of them: "" is direct, anything else is a named proxy.
// A named proxy is never bypassed for a no_proxy host.
struct ProxyRule {
  std::optional<std::string> override;
  std::string httpProxy;
  std::string httpsProxy;
  std::string allProxy;
  std::string noProxy;
};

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

struct WebSettings {
  // Entries in libcurl's connect-to form, HOST1 lower-cased.
  std::vector<std::string> connectTo;
  std::string caBundlePath;
  // The system store and the authorities of caBundlePath, read once.
  std::shared_ptr<const TlsTrust> trust;
  ProxyRule proxy;
};

// A snapshot that stays valid while the caller holds it.
std::shared_ptr<const WebSettings> CurrentWebSettings();

// Parses a TESSALY_CONNECT_TO value; malformed entries are skipped.
std::vector<std::string> ParseConnectTo(const std::string& value);

// Reads the environment again; for tests that change it after first use. The
// proxy override is kept.
void ReloadWebSettingsForTesting();

// Replaces the proxy environment for every request started afterwards, in
// every thread; std::nullopt goes back to the environment.
void SetProxyOverride(std::optional<std::string> proxy);

// Every transfer attempt ends as a failed one when its body grows past
// kMaxBodyBytes or when it has run kAttemptDeadlineMs in all: the stall
// time-outs alone let a server that streams for ever, or trickles a byte a
// second, hold a job without limit. An attempt that moves less than
// kSlowBodyBytesPerSecond for kSlowBodySeconds on end fails as stalled well
// before that: a trickle of a few bytes a second would otherwise hold a page
// worker for the whole two minutes.
inline constexpr long long kMaxBodyBytes = 64LL << 20;
inline constexpr int kAttemptDeadlineMs = 120000;
inline constexpr int kSlowBodyBytesPerSecond = 1024;
inline constexpr int kSlowBodySeconds = 30;

struct TransferLimits {
  long long maxBodyBytes = kMaxBodyBytes;
  int attemptDeadlineMs = kAttemptDeadlineMs;
  int slowBodyBytesPerSecond = kSlowBodyBytesPerSecond;
  int slowBodySeconds = kSlowBodySeconds;
};
TransferLimits CurrentTransferLimits();
// For tests, which cannot wait two minutes; transfers started later use them.
void SetTransferLimitsForTesting(TransferLimits limits);

}  // namespace tessaly
