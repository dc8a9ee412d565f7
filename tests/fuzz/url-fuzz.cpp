// Addresses from pages and users: PrepareAbsoluteUrl, and the host, port and
// path the page request splits an address into and the URL it builds from them.
#include <cstdint>
#include <string>

#include "fuzz-check.h"
#include "web/curl-transfer.h"
#include "web/web-page-request.h"

namespace {

using tessaly::Text;
using tessaly::fuzz::Chars;
using tessaly::fuzz::Escaped;

void CheckSendable(std::string_view address, const std::string& url) {
  const auto fail = [&](const char* why) {
    std::fprintf(stderr, "url [%s] from [%s]: %s\n", Escaped(url).c_str(), Escaped(address).c_str(),
                 why);
    std::abort();
  };
  const Text lowered = tessaly::AsciiLowerText(url);
  if (lowered.rfind("http://", 0) != 0 && lowered.rfind("https://", 0) != 0) fail("scheme");
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) fail("byte above 0x7F");
    if (b == ' ') fail("space");
    if (b < 0x20 || b == 0x7F) fail("control byte");
  }
}

bool IsPlainHostName(const Text& host) {
  if (host.empty()) return false;
  for (const char c : host) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'))
      return false;
  }
  return true;
}

std::string Encoded(const Text& path) {
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ' || b >= 0x80) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);

  const std::string prepared = tessaly::PrepareAbsoluteUrl(address);
  if (!prepared.empty()) CheckSendable(address, prepared);
  if (tessaly::IsRefusedAddress(address)) FUZZ_CHECK(prepared.empty());

  const Text host = tessaly::UrlHost(address, false);
  const Text hostAndPort = tessaly::UrlHost(address, true);
  const Text path = tessaly::UrlPath(address);
  const int port = tessaly::UrlPort(address);
  FUZZ_CHECK(hostAndPort.rfind(host, 0) == 0);
  for (const std::string& c : Chars(host)) FUZZ_CHECK(c != ":" && c != "/");
  for (const char c : hostAndPort) FUZZ_CHECK(c < 'A' || c > 'Z');
  FUZZ_CHECK(!path.empty() && path[0] == '/');
  // The path is "/" or the address's own tail.
  FUZZ_CHECK(path == "/" ||
             (address.size() >= path.size() &&
              address.compare(address.size() - path.size(), path.size(), path) == 0));

  // The URL the page request sends once it has taken the address.
  if (!tessaly::IsRefusedAddress(address) && IsPlainHostName(host) && port >= 1 && port <= 65535) {
    const bool secure = tessaly::AsciiLowerText(address.substr(0, 5)) == "https";
    const std::string url = std::string(secure ? "https://" : "http://") + host + ":" +
                            std::to_string(port) + Encoded(path);
    // libcurl must read it as the absolute address it is meant to be.
    if (tessaly::PrepareAbsoluteUrl(url) != url) {
      std::fprintf(stderr, "url [%s] from [%s] not taken as absolute\n", Escaped(url).c_str(),
                   Escaped(address).c_str());
      std::abort();
    }
  }
  return 0;
}
