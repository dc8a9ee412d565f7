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
// ProxyRule in proxy-rule.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/proxy-rule.h"

namespace tessaly {

class TlsTrust;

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

}  // namespace tessaly
