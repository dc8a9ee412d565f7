#include "web/web-settings.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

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

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

std::string SystemCaFile() {
  EnsureCurlInitialised();
  std::string path;
  if (CURL* easy = curl_easy_init()) {
    char* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &info) == CURLE_OK && info) path = info;
    curl_easy_cleanup(easy);
  }
  if (path.empty()) path = "/etc/ssl/certs/ca-certificates.crt";
  return path;
}

std::shared_ptr<x509_store_st> ParseStore(const std::string& pem) {
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return nullptr;
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) return nullptr;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store.get(), info->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (added == 0) return nullptr;
  return store;
}

// libcurl's reading: an empty variable counts as unset.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string FirstSet(const char* lower, const char* upper) {
  std::string value = Variable(lower);
  return value.empty() ? Variable(upper) : value;
}

ProxyRule ReadProxyEnvironment() {
  ProxyRule rule;
  rule.httpProxy = Variable("http_proxy");
  rule.httpsProxy = FirstSet("https_proxy", "HTTPS_PROXY");
  rule.allProxy = FirstSet("all_proxy", "ALL_PROXY");
  rule.noProxy = FirstSet("no_proxy", "NO_PROXY");
  return rule;
}

bool Ipv4Matches(const std::string& host, const std::string& network, int bits) {
  if (bits > 32) return false;
  in_addr address{}, check{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  if (inet_pton(AF_INET, network.c_str(), &check) != 1) return false;
  if (bits == 0 || bits == 32) return address.s_addr == check.s_addr;
  const std::uint32_t mask = 0xFFFFFFFFu << (32 - bits);
  return ((ntohl(address.s_addr) ^ ntohl(check.s_addr)) & mask) == 0;
}

bool Ipv6Matches(const std::string& host, const std::string& network, int bits) {
  if (bits == 0) bits = 128;
  if (bits > 128) return false;
  unsigned char address[16], check[16];
  if (inet_pton(AF_INET6, host.c_str(), address) != 1) return false;
  if (inet_pton(AF_INET6, network.c_str(), check) != 1) return false;
  const int bytes = bits / 8;
  const int rest = bits % 8;
  if (std::memcmp(address, check, static_cast<std::size_t>(bytes)) != 0) return false;
  return rest == 0 || ((address[bytes] ^ check[bytes]) & (0xFF << (8 - rest)) & 0xFF) == 0;
}

std::shared_ptr<WebSettings> ReadSettings() {
  auto result = std::make_shared<WebSettings>();
  result->proxy = ReadProxyEnvironment();
  if (const char* connectTo = std::getenv("TESSALY_CONNECT_TO"))
    result->connectTo = ParseConnectTo(connectTo);
  if (const char* bundle = std::getenv("TESSALY_CA_BUNDLE")) {
    result->caBundlePath = bundle;
    std::string extra;
    if (!result->caBundlePath.empty() && ReadWholeFile(result->caBundlePath, extra) &&
        extra.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
      std::string system;
      ReadWholeFile(SystemCaFile(), system);
      result->caBlob = system + "\n" + extra + "\n";
    }
  }
  if (!result->caBlob.empty()) {
    result->caStore = ParseStore(result->caBlob);
  } else {
    std::string system;
    if (ReadWholeFile(SystemCaFile(), system)) result->caStore = ParseStore(system);
  }
  return result;
}

}  // namespace

std::vector<std::string> ParseConnectTo(const std::string& value) {
  std::vector<std::string> entries;
  for (const Text& piece : SplitText(value, ",")) {
    const Text entry = TrimSpaces(piece);
    if (entry.empty()) continue;
    const TextList parts = SplitText(entry, ":");
    if (parts.size() != 4) continue;
    const Text& host1 = parts[0];
    const Text& port1 = parts[1];
    const Text& host2 = parts[2];
    const Text& port2 = parts[3];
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

bool NoProxyMatches(std::string_view host, std::string_view list) {
  if (list.empty() || host.empty()) return false;
  if (list == "*") return true;
  enum class Kind { kName, kIpv4, kIpv6 } kind = Kind::kName;
  std::string name(host);
  if (name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string::npos) return false;
    name = name.substr(1, close - 1);
    kind = Kind::kIpv6;
  } else {
    in_addr ignored{};
    in6_addr ignored6{};
    if (inet_pton(AF_INET, name.c_str(), &ignored) == 1)
      kind = Kind::kIpv4;
    else if (inet_pton(AF_INET6, name.c_str(), &ignored6) == 1)
      kind = Kind::kIpv6;
    else if (name.back() == '.')
      name.pop_back();
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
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
          bits = std::atoi(network.c_str() + slash + 1);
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

ProxyChoice ChooseProxy(const ProxyRule& rule, std::string_view url) {
  ProxyChoice choice;
  if (rule.override) {
    choice.proxy = *rule.override;
    return choice;
  }
  choice.fromEnvironment = true;
  choice.noProxy = rule.noProxy;
  std::string scheme, host;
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
  if (choice.proxy.empty()) choice.proxy = rule.allProxy;
  if (NoProxyMatches(host, rule.noProxy)) choice.proxy.clear();
  return choice;
}

std::shared_ptr<const WebSettings> CurrentWebSettings() {
  std::lock_guard lock(settingsMutex);
  if (!settings) {
    auto fresh = ReadSettings();
    fresh->proxy.override = proxyOverride;
    settings = std::move(fresh);
  }
  return settings;
}

void ReloadWebSettingsForTesting() {
  auto fresh = ReadSettings();
  std::lock_guard lock(settingsMutex);
  fresh->proxy.override = proxyOverride;
  settings = std::move(fresh);
}

void SetProxyOverride(std::optional<std::string> proxy) {
  std::lock_guard lock(settingsMutex);
  proxyOverride = std::move(proxy);
  if (settings) {
    auto changed = std::make_shared<WebSettings>(*settings);
    changed->proxy.override = proxyOverride;
    settings = std::move(changed);
  }
}

}  // namespace tessaly
