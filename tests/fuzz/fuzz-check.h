// Shared by the fuzz targets: a check that ends the run with a message, and
// GBK character starts worked out byte by byte, independently of the product.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The do/while(0) makes the macro a single statement that takes a trailing semicolon, even in an
// unbraced if/else; on failure it prints file, line and the condition's source text, then aborts
// so the fuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace tessaly::fuzz {

// Lead bytes run from 0x81 to 0xFE; 0x80 and 0xFF never start a two-byte character.
inline bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A lead byte takes the next byte with it, whatever that byte is; a lead byte
// at the very end stands alone.
inline std::vector<std::size_t> CharStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t i = 0;
  while (i < text.size()) {
    starts.push_back(i);
    // Example: bytes 41 B0 A1 42 give starts 0, 1 and 3; a lone B0 as the last byte gets a start
    // of its own and a step of 1.
    i += IsLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return starts;
}

inline std::vector<std::string> Chars(std::string_view text) {
  std::vector<std::string> chars;
  const std::vector<std::size_t> starts = CharStarts(text);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // Each character runs up to the next start, and the last one to the end of the text, so the
    // pieces joined give the text back.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    chars.emplace_back(text.substr(starts[k], end - starts[k]));
  }
  return chars;
}

// Only the bytes A to Z are lowered; every other byte, GBK bytes included, passes unchanged,
// whatever the locale.
inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// For failure messages.
inline std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal backslash cannot be read as the start of an
    // escape: byte 0x5C prints as \x5C.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace tessaly::fuzz

// Each argument is converted to std::string once, so each expression is evaluated only once and
// may be a Text or a std::string.
#define FUZZ_CHECK_TEXT(actual, expected)                                                       \
  do {                                                                                          \
    const std::string fuzzActual_(actual);                                                      \
    const std::string fuzzExpected_(expected);                                                  \
    if (fuzzActual_ != fuzzExpected_) {                                                         \
      std::fprintf(stderr, "%s:%d: %s\n  got      [%s]\n  expected [%s]\n", __FILE__, __LINE__, \
                   #actual, tessaly::fuzz::Escaped(fuzzActual_).c_str(),                        \
                   tessaly::fuzz::Escaped(fuzzExpected_).c_str());                              \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)
