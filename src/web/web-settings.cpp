/*
 * Holds one shared, read-only WebSettings snapshot behind a mutex, built from the environment on
 * the first CurrentWebSettings call. Changes never edit a snapshot: a reload or a new proxy
 * override builds another object and swaps the pointer, so a caller still holding the old one
 * keeps it intact. The override lives apart from the snapshot and is copied into each new one.
 */
#include "web/web-settings.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/system-files.h"
#include "platform/tls-trust.h"
#include "support/text.h"
#include "web/curl-transfer.h"

namespace tessaly {

namespace {

std::mutex settingsMutex;
std::shared_ptr<const WebSettings> settings;
std::optional<std::string> proxyOverride;

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::shared_ptr<WebSettings> ReadSettings() {
  auto result = std::make_shared<WebSettings>();
  result->proxy = ProxyRuleFromEnvironment();
  if (const char* connectTo = std::getenv("TESSALY_CONNECT_TO"))
    result->connectTo = ParseConnectTo(connectTo);
  // A path: read as wide text on Windows, where getenv would lose what the
  // code page lacks.
  result->caBundlePath = sys::EnvironmentPath("TESSALY_CA_BUNDLE");
  EnsureCurlInitialised();
  result->trust = std::make_shared<const TlsTrust>(result->caBundlePath);
  return result;
}

}  // namespace

std::vector<std::string> ParseConnectTo(const std::string& value) {
  std::vector<std::string> entries;
  for (const Text& piece : SplitText(value, ",")) {
    const Text entry = TrimSpaces(piece);
    if (entry.empty()) continue;
    const TextList parts = SplitText(entry, ":");
    // Exactly four colon-separated parts are needed, so an entry holding an IPv6 literal is
    // skipped.
    if (parts.size() != 4) continue;
    const Text& host1 = parts[0];
    const Text& port1 = parts[1];
    const Text& host2 = parts[2];
    const Text& port2 = parts[3];
    // An empty port passes here, though AllDigits alone would refuse it.
    if (!port1.empty() && !AllDigits(port1)) continue;
    if (!port2.empty() && !AllDigits(port2)) continue;
    bool clean = true;
    for (const Text* part : {&host1, &host2})
      for (char c : *part)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) clean = false;
    if (!clean) continue;
    // Lower-cased so that a match never depends on how HOST1 was written.
    entries.push_back(AsciiLowerText(host1) + ":" + port1 + ":" + host2 + ":" + port2);
  }
  return entries;
}

std::shared_ptr<const WebSettings> CurrentWebSettings() {
  std::lock_guard lock(settingsMutex);
  if (!settings) {
    // Read under the lock, so threads that arrive together read the environment only once.
    auto fresh = ReadSettings();
    fresh->proxy.override = proxyOverride;
    settings = std::move(fresh);
  }
  return settings;
}

void ReloadWebSettingsForTesting() {
  // Read outside the lock, then swapped in; requests holding the old snapshot finish with it.
  auto fresh = ReadSettings();
  std::lock_guard lock(settingsMutex);
  fresh->proxy.override = proxyOverride;
  settings = std::move(fresh);
}

void SetProxyOverride(std::optional<std::string> proxy) {
  std::lock_guard lock(settingsMutex);
  proxyOverride = std::move(proxy);
  if (settings) {
    // A copy that takes the new override; when no snapshot exists yet, the first
    // CurrentWebSettings call picks up proxyOverride.
    auto changed = std::make_shared<WebSettings>(*settings);
    changed->proxy.override = proxyOverride;
    settings = std::move(changed);
  }
}

}  // namespace tessaly
