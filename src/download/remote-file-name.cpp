#include "download/remote-file-name.h"

#include "platform/codepage.h"

namespace tessaly {

namespace {

int HexDigit(char c) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  const std::size_t at = kDigits.find(static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

Text DecodeFileName(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded != '\0') bytes.push_back(decoded);
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return Utf8ToGbk(bytes);
}

Text LastPathSegment(std::string_view address) {
  TextList pieces = SplitText(address, "/");
  if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  if (pieces.empty() || pieces.back().find('.') == Text::npos) return "";
  return pieces.back();
}

Text DispositionFileName(std::string_view header) {
  static constexpr std::string_view kMarker = "filename=\"";
  const std::size_t at = FindText(header, kMarker, 1, false);
  if (at == 0) return "";
  const std::size_t from = at - 1 + kMarker.size();
  const std::size_t close = FindText(header, "\"", from + 1, false);
  if (close == 0) return "";
  return Text(header.substr(from, close - 1 - from));
}

Text CleanFileName(std::string_view name) {
  static constexpr std::string_view kRefused = "/\\:*\"<>|";
  Text out;
  out.reserve(name.size());
  // One pass that always advances: a lead byte counts as the start of a
  // double-byte character only before a real GBK trail byte, so an invalid
  // pair can never hide a "/" or a "." from the checks below.
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c) && i + 1 < name.size()) {
      const auto t = static_cast<unsigned char>(name[i + 1]);
      if (t >= 0x40 && t != 0x7F && t != 0xFF) {
        out.append(name, i, 2);
        i += 2;
        continue;
      }
    }
    const bool refused = kRefused.find(static_cast<char>(c)) != std::string_view::npos;
    out.push_back(refused || c < 0x20 || c == 0x7F ? '-' : static_cast<char>(c));
    ++i;
  }
  // "a..b" is harmless once separators are gone, but "." and ".." are not
  // names; every ".." goes, left to right, which leaves none behind.
  Text result;
  result.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '.' && i + 1 < out.size() && out[i + 1] == '.') {
      result.push_back('-');
      ++i;
    } else {
      result.push_back(out[i]);
    }
  }
  if (result == ".") return "";
  return result;
}

Text AddressFileName(std::string_view address) {
  Text name = DecodeFileName(LastPathSegment(address));
  const std::size_t query = FindText(name, "?", 1, false);
  if (query != 0) name.resize(query - 1);
  return CleanFileName(name);
}

}  // namespace tessaly
