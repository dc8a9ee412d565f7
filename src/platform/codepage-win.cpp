#include <windows.h>

#include <array>
#include <memory>

#include "platform/codepage-units.h"
#include "platform/codepage.h"

// The system's code page 936 decodes the user-defined areas of GBK into the
// private-use area and maps a few characters by best fit, where glibc's CP936
// refuses both. Those are refused here too, so that both systems turn the same
// input into the same bytes.

namespace tessaly {

using codepage::GbkCharLength;
using codepage::IsGbkLeadByte;
using codepage::Utf8SequenceLength;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

constexpr bool IsPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }
constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Every GBK unit once through the system's tables: asking per character would
// cost a call each.
struct Tables {
  // By the unit's bytes (one byte from 0x80, or lead << 8 | trail); 0 where it
  // does not decode.
  std::array<char16_t, 65536> decode{};
  // By BMP character: its GBK bytes as above; 0 where GBK lacks it.
  std::array<std::uint16_t, 65536> encode{};

  Tables() {
    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
      char bytes[2];
      int size = 0;
      if (unit < 0x100) {
        if (IsGbkLeadByte(static_cast<unsigned char>(unit)) || unit == 0xFF) continue;
        bytes[size++] = static_cast<char>(unit);
      } else {
        const unsigned lead = unit >> 8;
        const unsigned trail = unit & 0xFF;
        if (!IsGbkLeadByte(static_cast<unsigned char>(lead)) || trail < 0x40 || trail == 0x7F ||
            trail == 0xFF) {
          continue;
        }
        bytes[size++] = static_cast<char>(lead);
        bytes[size++] = static_cast<char>(trail);
      }
      wchar_t wide[2] = {};
      const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, size, wide, 2);
      if (n != 1 || IsPrivateUse(wide[0]) || IsSurrogate(wide[0])) continue;
      decode[unit] = static_cast<char16_t>(wide[0]);
    }
    // Built from the decoding, so a character encodes only to bytes that decode
    // back to it; the system's encoder then confirms there is no other choice.
    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
      const char16_t c = decode[unit];
      if (c == 0 || encode[c] != 0) continue;
      const wchar_t wide = static_cast<wchar_t>(c);
      char bytes[4] = {};
      BOOL usedDefault = FALSE;
      const int n =
          WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 4, nullptr, &usedDefault);
      if (n <= 0 || usedDefault) continue;
      const unsigned got =
          n == 1 ? static_cast<unsigned char>(bytes[0])
                 : static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
      encode[c] = static_cast<std::uint16_t>(got);
    }
  }
};

const Tables& Table() {
  static const std::unique_ptr<const Tables> tables = std::make_unique<const Tables>();
  return *tables;
}

// Each GBK unit of `gbk` as one UTF-16 unit, U+FFFD for each that does not decode.
template <typename Emit>
void DecodeGbk(std::string_view gbk, Emit emit) {
  const Tables& t = Table();
  for (std::size_t i = 0; i < gbk.size();) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      emit(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    const std::size_t n = GbkCharLength(gbk.substr(i));
    const unsigned unit = n == 2 ? c << 8 | static_cast<unsigned char>(gbk[i + 1]) : c;
    const char16_t decoded = t.decode[unit];
    emit(decoded != 0 ? decoded : kReplacement);
    i += n;
  }
}

void AppendGbk(Text& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  const std::uint16_t bytes = c <= 0xFFFF ? Table().encode[c] : 0;
  if (bytes == 0) {
    out.push_back('?');
  } else if (bytes < 0x100) {
    out.push_back(static_cast<char>(bytes));
  } else {
    out.push_back(static_cast<char>(bytes >> 8));
    out.push_back(static_cast<char>(bytes & 0xFF));
  }
}

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point of a UTF-8 sequence of `n` bytes as Utf8SequenceLength
// measured it; nothing for what a strict decoder refuses (a lone byte, an
// overlong form, a surrogate, beyond U+10FFFF).
bool DecodeUtf8(std::string_view s, std::size_t n, char32_t& c) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  switch (n) {
    case 2:
      c = (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
      return true;
    case 3:
      if ((b(0) == 0xE0 && b(1) < 0xA0) || (b(0) == 0xED && b(1) > 0x9F)) return false;
      c = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
      return true;
    case 4:
      if ((b(0) == 0xF0 && b(1) < 0x90) || (b(0) == 0xF4 && b(1) > 0x8F)) return false;
      c = (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  DecodeGbk(gbk, [&](char16_t c) { AppendUtf8(out, c); });
  return out;
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  DecodeGbk(gbk, [&](char16_t c) { out.push_back(c); });
  return out;
}

Text Utf8ToGbk(std::string_view utf8) {
  Text out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(utf8.substr(i));
    char32_t c = 0;
    if (DecodeUtf8(utf8.substr(i), n, c)) {
      AppendGbk(out, c);
    } else {
      out.push_back('?');
    }
    i += n;
  }
  return out;
}

Text Utf16ToGbk(std::u16string_view utf16) {
  Text out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size();) {
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      out.push_back('?');  // beyond the BMP: never in GBK
      i += 2;
      continue;
    }
    if (IsSurrogate(c)) {
      out.push_back('?');
    } else {
      AppendGbk(out, c);
    }
    ++i;
  }
  return out;
}

}  // namespace tessaly
