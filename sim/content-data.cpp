/*
 * Builds the JSON body the simulator serves for one page's content. Each item's GBK text is
 * escaped into a JSON string and wrapped in an object with its position, size and fixed style. The
 * items go into the body array beside a page block with the page number. A page with raw content
 * set is served as it is.
 */
#include "content-data.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/codepage.h"
#include "support/text.h"

namespace tessaly::sim {
namespace {

// The shortest form to_chars gives for the value: 12.0 prints as 12.
std::string Number(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string EscapeJsonText(const std::string& gbk) {
  std::string out;
  out.reserve(gbk.size() * 3);
  static const char* hex = "0123456789abcdef";
  auto unit = [&](char16_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < gbk.size();) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    const std::size_t width = CharWidthAt(gbk, i);
    if (c >= 0x80) {
      for (char16_t u : GbkToUtf16(gbk.substr(i, width))) unit(u);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '%' || c < 0x20) {
      // A "%" would be read as an escape by the page decoding.
      unit(c);
    } else {
      out += static_cast<char>(c);
    }
    i += width;
  }
  return out;
}

std::string PageContentJson(const SimPage& page, int pageNumber) {
  if (!page.rawContent.empty()) return page.rawContent;
  std::string body;
  for (const SimItem& item : page.items) {
    if (!body.empty()) body += ',';
    // Width is 12 per byte of text, so a 5-byte text gets w 60.
    body += "{\"c\":\"" + EscapeJsonText(item.text) + "\",\"p\":{\"h\":" + Number(item.h) +
            ",\"w\":" + Number(12.0 * static_cast<double>(item.text.size())) +
            ",\"x\":90,\"y\":" + Number(item.y) + ",\"z\":1},\"ps\":" + item.ps +
            ",\"s\":{\"font-size\":\"16\"},\"t\":\"word\",\"r\":[1]}";
  }
  return "{\"version\":2,\"content\":[],\"body\":[" + body +
         "],\"page\":{\"ph\":1262,\"pw\":892,\"pn\":" + std::to_string(pageNumber) +
         "},\"font\":{},\"style\":[]}";
}

}  // namespace tessaly::sim
