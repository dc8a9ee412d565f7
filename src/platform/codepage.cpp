/*
 * Helpers built on the GBK conversions: single code units, addresses that keep characters GBK
 * lacks as percent-encoded UTF-8, and strict UTF-8 checking. Utf8AddressToGbk validates first, so
 * each multibyte sequence it meets is well formed.
 */
#include "platform/codepage.h"

#include "platform/codepage-units.h"

namespace tessaly {

using codepage::Utf8SequenceLength;

Text CodeUnitToGbk(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return "?";
  return Utf16ToGbk(std::u16string_view(&unit, 1));
}

bool Utf8AddressToGbk(std::string_view utf8, Text& gbk) {
  if (!IsValidUtf8(utf8)) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(utf8.substr(i));
    const std::string_view character = utf8.substr(i, n);
    const Text converted = Utf8ToGbk(character);
    // With valid input, only a character GBK lacks converts to a lone "?"; it is then written as
    // %XX per byte, so a three-byte character takes nine.
    if (converted == "?") {
      for (char byte : character) {
        out.push_back('%');
        out.push_back(kHex[static_cast<unsigned char>(byte) >> 4]);
        out.push_back(kHex[static_cast<unsigned char>(byte) & 0x0F]);
      }
    } else {
      out += converted;
    }
    i += n;
  }
  gbk = std::move(out);
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(text.substr(i));
    // A length of 1 means a bad lead byte, a missing continuation byte, or a sequence cut off at
    // the end.
    if (n == 1) return false;
    const std::string_view seq = text.substr(i, n);
    const auto c1 = static_cast<unsigned char>(seq[1]);
    // Refuses overlong three- and four-byte forms, surrogates (ED A0 to BF) and anything above
    // U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F)) {
      return false;
    }
    i += n;
  }
  return true;
}

}  // namespace tessaly
