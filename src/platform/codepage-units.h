// How far one character reaches in UTF-8 and GBK input, shared by both
// systems' conversions so they replace the same units.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessaly::codepage {

constexpr bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The bytes of the UTF-8 sequence at the start of `s` by its lead and
// continuation bytes alone; 1 for a byte that starts none.
inline std::size_t Utf8SequenceLength(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  if (n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// 2 for a lead byte followed by a byte of the trail range, else 1.
inline std::size_t GbkCharLength(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (IsGbkLeadByte(c) && s.size() >= 2) {
    const auto t = static_cast<unsigned char>(s[1]);
    // A trail byte outside the GBK range is a character of its own; keep it.
    if (t >= 0x40 && t != 0x7F && t != 0xFF) return 2;
  }
  return 1;
}

}  // namespace tessaly::codepage
