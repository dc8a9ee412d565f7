/*
 * Checks addresses and takes them apart. IsRefusedAddress is the first gate. PrepareAbsoluteUrl
 * percent-encodes an address and lets libcurl's URL parser confirm that it has a scheme and a
 * host. UrlHost, UrlPort and UrlPath cut the text by plain search, where FindText gives a 1-based
 * position and 0 for not found; UrlPort and UrlPath both start from UrlHost's result.
 */
#include "web/url.h"

#include <curl/curl.h>

#include <climits>

#include "web/web-page-request.h"

namespace tessaly {

bool IsRefusedAddress(std::string_view address) {
  if (address.empty() || address.size() > kMaxAddressLength) return true;
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::string PrepareAbsoluteUrl(std::string_view address) {
  if (IsRefusedAddress(address)) return {};
  // libcurl's parser takes "http:/h" too; an address names its host after "//".
  if (!StartsWith(address, "http://", true) && !StartsWith(address, "https://", true)) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(address.size());
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    // A space becomes %20 and each high byte gets its own escape, so the UTF-8 "é" (C3 A9) becomes
    // %C3%A9; every other byte, '%' included, is kept as it is.
    if (byte == ' ' || byte >= 0x80) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  CURLU* url = curl_url();
  if (!url) return {};
  std::string result;
  if (curl_url_set(url, CURLUPART_URL, encoded.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
      const Text lowered = AsciiLowerText(scheme ? scheme : "");
      // Only the encoded text is returned, never libcurl's normalised form, and only when parsing
      // found a non-empty host.
      if (lowered == "http" || lowered == "https") result = encoded;
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(url);
  return result;
}

bool IsSecureAddress(const Text& address) {
  return AsciiLowerText(address.substr(0, 5)) == "https";
}

Text UrlHost(const Text& address, bool keepPort) {
  Text lowered = AsciiLowerText(address);
  // The trailing slash gives TextBetween an end mark for an address with no path.
  if (!EndsWith(lowered, "/")) lowered += "/";
  Text host;
  if (StartsWith(lowered, "https://")) {
    host = TextBetween(lowered, "https://", "/");
  } else {
    // A bare "example.org/x" gets a scheme so that the same cut finds its host.
    if (FindText(lowered, "http://") == 0) lowered = "http://" + lowered;
    host = TextBetween(lowered, "http://", "/");
  }
  if (!keepPort) {
    const std::size_t colon = FindText(host, ":");
    // colon is 1-based: in "example.org:8443" it is 12, so resize(11) keeps "example.org".
    if (colon != 0) host.resize(colon - 1);
  }
  return host;
}

int UrlPort(const Text& address) {
  const Text hostAndPort = UrlHost(address, true);
  const std::size_t colon = hostAndPort.rfind(':');
  if (colon != Text::npos) {
    const std::int64_t port = TextToInteger(hostAndPort.substr(colon + 1));
    return (port < INT_MIN || port > INT_MAX) ? -1 : static_cast<int>(port);
  }
  return IsSecureAddress(address) ? 443 : 80;
}

Text UrlPath(const Text& address) {
  const Text host = UrlHost(address, false);
  // Past the scheme, so that a host like "h" is not found inside "http".
  std::size_t from = 1;
  const Text lowered = AsciiLowerText(address);
  if (StartsWith(lowered, "https://"))
    from = 9;
  else if (StartsWith(lowered, "http://"))
    from = 8;
  std::size_t at = FindText(address, host, from, true);
  if (at == 0) at = from;
  const std::size_t slash = FindText(address, "/", at);
  if (slash == 0) return "/";
  return address.substr(slash - 1);
}

}  // namespace tessaly
