/*
 * Byte-level helpers for double-byte text, where a lead byte with a byte after it is one two-byte
 * character (CharWidthAt) and any other byte is one character. Searching, replacing, splitting and
 * trimming walk character by character from the start, so a match or a cut never begins on a
 * trailing byte. FindText counts positions from 1 and returns 0 for not found; letters compare
 * without case only in ASCII.
 */
#include "support/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tessaly {

namespace {

bool IsSpaceAt(std::string_view text, std::size_t i, std::size_t& width) {
  if (text[i] == ' ') {
    width = 1;
    return true;
  }
  if (text.compare(i, kFullWidthSpace.size(), kFullWidthSpace) == 0 && i + 1 < text.size()) {
    width = 2;
    return true;
  }
  return false;
}

bool MatchesAt(std::string_view text, std::size_t i, std::string_view what, bool ignoreCase) {
  // Needs i <= text.size(); a needle longer than what is left never matches.
  if (what.size() > text.size() - i) return false;
  if (!ignoreCase) return text.compare(i, what.size(), what) == 0;
  for (std::size_t k = 0; k < what.size(); ++k) {
    if (AsciiLower(text[i + k]) != AsciiLower(what[k])) return false;
  }
  return true;
}

}  // namespace

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Text AsciiLowerText(std::string_view text) {
  Text out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::size_t CharWidthAt(std::string_view text, std::size_t i) {
  // A lead byte in the last position counts as one byte, so a width never reaches past the end.
  if (i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i]))) return 2;
  return 1;
}

std::size_t FindText(std::string_view text, std::string_view what, std::size_t start,
                     bool ignoreCase) {
  // Start 0 counts as 1; start text.size() + 1 is allowed but finds only an empty needle, which is
  // found wherever the search starts.
  if (start == 0) start = 1;
  if (start > text.size() + 1) return 0;
  if (what.empty()) return start;
  const std::size_t from = start - 1;
  const char first = ignoreCase ? AsciiLower(what[0]) : what[0];
  // Walk from the beginning so that character boundaries are known.
  for (std::size_t i = 0; i < text.size(); i += CharWidthAt(text, i)) {
    // Positions before the start are still walked to keep the boundaries, and a start on a
    // trailing byte moves to the next character: FindText("abcabc", "c", 4) tests 3, 4, 5 and
    // returns 6.
    if (i < from) continue;
    if (text.size() - i < what.size()) return 0;
    const char c = ignoreCase ? AsciiLower(text[i]) : text[i];
    if (c == first && MatchesAt(text, i, what, ignoreCase)) return i + 1;
  }
  return 0;
}

Text ReplaceText(std::string_view text, std::string_view what, std::string_view with,
                 bool ignoreCase) {
  if (what.empty() || text.size() < what.size()) return Text(text);
  Text out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Matches are replaced left to right without overlap: "aaa" with "aa" to "b" gives "ba".
    if (MatchesAt(text, i, what, ignoreCase)) {
      out.append(with);
      i += what.size();
      continue;
    }
    const std::size_t w = CharWidthAt(text, i);
    out.append(text.substr(i, w));
    i += w;
  }
  return out;
}

Text TextBetween(std::string_view source, std::string_view left, std::string_view right) {
  // Each kQuotePlaceholder in the marks becomes a double quote; both marks are searched for
  // without ASCII case.
  const Text l = ReplaceText(left, kQuotePlaceholder, "\"");
  const Text r = ReplaceText(right, kQuotePlaceholder, "\"");
  const std::size_t at = FindText(source, l, 1, true);
  if (at == 0) return {};
  const std::size_t contentStart = at + l.size();  // 1-based
  const std::size_t end = FindText(source, r, contentStart, true);
  if (end == 0) return {};
  // In "x[ab]y" with "[" and "]": at is 2, contentStart 3, end 5, giving "ab"; an empty right mark
  // gives an empty text.
  return Text(source.substr(contentStart - 1, end - contentStart));
}

Text TrimAddress(std::string_view address) {
  // Removes ASCII blanks of every kind, tabs and line breaks too, but not the full-width space.
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const std::size_t begin = address.find_first_not_of(kBlank);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = address.find_last_not_of(kBlank);
  return Text(address.substr(begin, end - begin + 1));
}

Text TrimSpaces(std::string_view text) {
  std::size_t begin = 0;
  std::size_t width = 0;
  while (begin < text.size() && IsSpaceAt(text, begin, width)) begin += width;
  // Find the end by walking forward, so a trailing byte "\xA1" of another
  // character is never mistaken for half of a full-width space.
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < text.size()) {
    if (IsSpaceAt(text, i, width)) {
      i += width;
      continue;
    }
    i += CharWidthAt(text, i);
    end = i;
  }
  // A text of nothing but spaces gives an empty text, as end stays at begin.
  return Text(text.substr(begin, end - begin));
}

Text RemoveSpaces(std::string_view text) {
  Text out;
  out.reserve(text.size());
  std::size_t i = 0;
  std::size_t width = 0;
  while (i < text.size()) {
    if (IsSpaceAt(text, i, width)) {
      i += width;
      continue;
    }
    const std::size_t w = CharWidthAt(text, i);
    out.append(text.substr(i, w));
    i += w;
  }
  return out;
}

// Reads leading spaces or tabs, an optional sign and the digits up to the first other byte: "
// -12ab" gives -12, and no digits give 0.
std::int64_t TextToInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // An overflow saturates at the maximum, or at the minimum when negative, which is also how
    // "-9223372036854775808" reaches the minimum.
    if (value > (kMax - digit) / 10)
      return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

Text NumberToText(double value) {
  if (std::isnan(value) || value == 0) return "0";
  // Infinities are written as the largest finite double, a long row of digits; NaN and either zero
  // give "0".
  if (std::isinf(value))
    value = value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  // Thirteen significant digits, rounded, then written out without an exponent.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.12e", std::fabs(value));
  const std::string_view s(buffer);
  const std::size_t e = s.find('e');
  Text digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(buffer + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  Text out = value < 0 ? "-" : "";
  // 1234.5 prints as 1.234500000000e+03: digits "12345", exponent 3, point after four digits,
  // "1234.5"; 0.05 takes this branch and gives "0.05"; 1e20 gives 1 and twenty zeros.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

Text IntegerToText(std::int64_t value) { return std::to_string(value); }

bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase) {
  return text.size() >= prefix.size() && MatchesAt(text, 0, prefix, ignoreCase);
}

bool EndsWith(std::string_view text, std::string_view suffix, bool ignoreCase) {
  // Through FindText so that a suffix never starts on a trailing byte.
  return text.size() >= suffix.size() && FindText(text, suffix, text.size() - suffix.size() + 1,
                                                  ignoreCase) == text.size() - suffix.size() + 1;
}

TextList SplitText(std::string_view text, std::string_view separator) {
  TextList pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t pieceStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (MatchesAt(text, i, separator, false)) {
      pieces.emplace_back(text.substr(pieceStart, i - pieceStart));
      i += separator.size();
      pieceStart = i;
      continue;
    }
    i += CharWidthAt(text, i);
  }
  // A last piece always follows, so "a,b," gives "a", "b" and an empty piece, and an empty text
  // gives one empty piece; a separator counts only where a character starts.
  pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

}  // namespace tessaly
