/*
 * Escapes control characters one at a time. ASCII controls are escaped by name or as hex. A
 * multibyte sequence that Sequence accepts is escaped only if it is a C1 control or one of the two
 * separators. Bytes Sequence rejects pass unchanged unless they lie in 0x80–0x9F.
 */
#include "cli-safe-text.h"

#include <cstdio>

namespace tessaly::cli {

namespace {

// Length of the valid UTF-8 sequence at `at` (its code point in `point`), or 0.
std::size_t Sequence(std::string_view text, std::size_t at, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // Narrowing the second byte's range rejects overlong forms (lead E0 needs A0 or more, F0 needs
  // 90 or more). It also rejects surrogates (ED caps at 9F) and code points past U+10FFFF (F4 caps
  // at 8F). The leads C0, C1 and F5 and above are rejected outright, so "\xED\xA0\x80" returns 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is checked before any continuation byte is read.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  return length;
}

std::string Escaped(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case 0x1B:
          out += "\\e";
          break;
        case 0x07:
          out += "\\a";
          break;
        default:
          out += Escaped("\\x%02X", c);
      }
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t point = 0;
    const std::size_t length = Sequence(text, i, point);
    if (length == 0) {
      // A path's bytes in another encoding pass as they are; a lone byte in
      // the C1 range is a control to an 8-bit terminal.
      if (c < 0xA0)
        out += Escaped("\\x%02X", c);
      else
        out += static_cast<char>(c);
      ++i;
    } else if ((point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029) {
      out += Escaped("\\u%04X", static_cast<unsigned>(point));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace tessaly::cli
