/*
 * Turns texts and numbers into JSON text, one object a line. JsonString escapes the text byte by
 * byte and checks each non-ASCII run with Utf8SequenceLength. JsonObject appends each member to
 * body_ as it is added, and Finish closes it. Members therefore come out in call order, and
 * nothing checks for repeated keys.
 */
#include "cli-json.h"

namespace tessaly::cli {

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // Narrowing the second byte rejects overlong forms (after E0 and F0), surrogates (after ED) and
  // code points above U+10FFFF (after F4); C0, C1 and F5 to FF are never accepted as leads.
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else if ((length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ||
                 (length == 3 && text.substr(i, 2) == "\xE2\x80" &&
                  (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))) {
        // C1 controls and the line separators: legal JSON, but a terminal or
        // a JavaScript reader would act on them.
        const unsigned point = length == 2
                                   ? static_cast<unsigned char>(text[i + 1])
                                   : 0x2000u + (static_cast<unsigned char>(text[i + 2]) & 0x3F);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(point >> shift) & 0x0F];
        i += length;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonObject::Key(std::string_view key) {
  // An empty body_ means no member has been added yet, so the first key opens the brace; Finish
  // supplies the closing one.
  body_ += body_.empty() ? "{" : ",";
  body_ += JsonString(key);
  body_ += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
  Key(key);
  body_ += JsonString(text);
  return *this;
}

JsonObject& JsonObject::AddOrNull(std::string_view key, std::string_view text) {
  if (!text.empty()) return Add(key, text);
  Key(key);
  body_ += "null";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t number) {
  Key(key);
  body_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<std::string>& texts) {
  Key(key);
  body_ += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) body_ += ',';
    body_ += JsonString(texts[i]);
  }
  body_ += ']';
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, const std::vector<std::int32_t>& numbers) {
  Key(key);
  body_ += '[';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) body_ += ',';
    body_ += std::to_string(numbers[i]);
  }
  body_ += ']';
  return *this;
}

}  // namespace tessaly::cli
