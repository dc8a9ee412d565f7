/*
 * Case-insensitive lookups over "Name: value" header lines, plus a check that a name uses only
 * HTTP token characters. HasHeaderNamed looks only at lines containing ':', while HeaderLineValue
 * compares every line's name and returns the first match.
 */
#include "web/header-lines.h"

#include "support/header-field.h"

namespace tessaly {

bool IsHeaderToken(std::string_view name) {
  if (name.empty()) return false;
  // These are the token characters allowed besides letters and digits, so "X-Id" passes and "X Id"
  // fails on its space.
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  for (char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kSpecials.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool HasHeaderNamed(const std::vector<std::string>& lines, std::string_view name) {
  const Text wanted = AsciiLowerText(name);
  for (const std::string& line : lines)
    if (line.find(':') != std::string::npos && AsciiLowerText(HeaderName(line)) == wanted)
      return true;
  return false;
}

Text HeaderLineValue(const std::vector<std::string>& lines, std::string_view name) {
  const Text wanted = AsciiLowerText(name);
  for (const std::string& line : lines)
    if (AsciiLowerText(HeaderName(line)) == wanted) return HeaderValue(line);
  return {};
}

}  // namespace tessaly
