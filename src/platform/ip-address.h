// Numeric IP addresses as the system's resolver reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessaly {

// Dotted IPv4 text to its four bytes, network order; false for anything else.
bool ParseIpv4(const std::string& text, std::array<std::uint8_t, 4>& bytes);
// IPv6 text to its sixteen bytes; false for anything else.
bool ParseIpv6(const std::string& text, std::array<std::uint8_t, 16>& bytes);

}  // namespace tessaly
