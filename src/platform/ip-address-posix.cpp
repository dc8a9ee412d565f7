/*
 * Parses numeric IPv4 and IPv6 text with inet_pton, which writes network-order bytes and returns 1
 * only on success.
 */
#include <arpa/inet.h>

#include "platform/ip-address.h"

namespace tessaly {

bool ParseIpv4(const std::string& text, std::array<std::uint8_t, 4>& bytes) {
  return inet_pton(AF_INET, text.c_str(), bytes.data()) == 1;
}

bool ParseIpv6(const std::string& text, std::array<std::uint8_t, 16>& bytes) {
  return inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1;
}

}  // namespace tessaly
