// The same GBK, UTF-8 and UTF-16 input gives the same bytes on every system:
// the expectations are glibc's CP936 with the program's replacement rule, and
// the Windows build, which converts with the system's code page 936, must
// match them, user-defined areas, best-fit characters and broken input
// included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tessaly {
namespace {

// One GBK input with its expected UTF-8 and UTF-16 decodings. Lengths are given explicitly so rows
// with NUL bytes keep them.
struct GbkRow {
  std::string_view gbk;
  std::string_view utf8;
  std::u16string_view utf16;
};

// clang-format off
constexpr GbkRow kGbkRows[] = {
    {{"\x80", 1}, {"\xE2\x82\xAC", 3}, {u"\x20AC", 1}},
    {{"\x81", 1}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xA0", 1}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xFE", 1}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xFF", 1}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\x81\x30", 2}, {"\xEF\xBF\xBD\x30", 4}, {u"\xFFFD\x0030", 2}},
    {{"\x81\x7F", 2}, {"\xEF\xBF\xBD\x7F", 4}, {u"\xFFFD\x007F", 2}},
    {{"\x81\xFF", 2}, {"\xEF\xBF\xBD\xEF\xBF\xBD", 6}, {u"\xFFFD\xFFFD", 2}},
    {{"\x81\x40", 2}, {"\xE4\xB8\x82", 3}, {u"\x4E02", 1}},
    {{"\xA1\x40", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xA1\xA1", 2}, {"\xE3\x80\x80", 3}, {u"\x3000", 1}},
    {{"\xA2\xE3", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xA2\xAB", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xA6\xD9", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xA8\xBF", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xA9\x8A", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xAA\xA1", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xAF\xFE", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xD7\xF9", 2}, {"\xE5\xBA\xA7", 3}, {u"\x5EA7", 1}},
    {{"\xD7\xFA", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xD7\xFE", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xF8\xA1", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xFE\x4F", 2}, {"\xEF\xA8\xA9", 3}, {u"\xFA29", 1}},
    {{"\xFE\x50", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xFE\xA0", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xFE\xFE", 2}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xCE\xC4\xBF\xE2", 4}, {"\xE6\x96\x87\xE5\xBA\x93", 6}, {u"\x6587\x5E93", 2}},
    {{"a\xCE", 2}, {"\x61\xEF\xBF\xBD", 4}, {u"\x0061\xFFFD", 2}},
    {{"\xCE", 1}, {"\xEF\xBF\xBD", 3}, {u"\xFFFD", 1}},
    {{"\xCE\xC4\xBF", 3}, {"\xE6\x96\x87\xEF\xBF\xBD", 6}, {u"\x6587\xFFFD", 2}},
    {{"x\xAA\xA1y\xD7\xFAz", 7}, {"\x78\xEF\xBF\xBD\x79\xEF\xBF\xBD\x7A", 9}, {u"\x0078\xFFFD\x0079\xFFFD\x007A", 5}},
    {{"\x00\x80\x00", 3}, {"\x00\xE2\x82\xAC\x00", 5}, {u"\x0000\x20AC\x0000", 3}},
    {{"\xB0\xA1\xB0", 3}, {"\xE5\x95\x8A\xEF\xBF\xBD", 6}, {u"\x554A\xFFFD", 2}},
    {{"\xA1\xE9\xA1\xEA", 4}, {"\xEF\xBF\xA0\xEF\xBF\xA1", 6}, {u"\xFFE0\xFFE1", 2}},
    {{"\xA3\xA4", 2}, {"\xEF\xBF\xA5", 3}, {u"\xFFE5", 1}},
};
// clang-format on

struct Utf8Row {
  // The input is a C string, so the UTF-8 inputs hold no NUL.
  const char* utf8;
  std::string_view gbk;
};

// clang-format off
constexpr Utf8Row kUtf8Rows[] = {
    {"\xC2\x80", {"\x3F", 1}},
    {"\xE2\x82\xAC", {"\x80", 1}},
    {"\xC2\xA6", {"\x3F", 1}},
    {"\xC2\xAA", {"\x3F", 1}},
    {"\xC2\xB2", {"\x3F", 1}},
    {"\xC2\xA2", {"\x3F", 1}},
    {"\xC2\xB5", {"\x3F", 1}},
    {"\xC2\xB7", {"\xA1\xA4", 2}},
    {"\xEE\x80\x80", {"\x3F", 1}},
    {"\xEE\x93\x86", {"\x3F", 1}},
    {"\xEF\xA3\xB5", {"\x3F", 1}},
    {"\xEF\xA3\xBF", {"\x3F", 1}},
    {"\xEE\x9D\xAC", {"\x3F", 1}},
    {"\xED\xA0\x80", {"\x3F", 1}},
    {"\xED\xBF\xBF", {"\x3F", 1}},
    {"\xC0\x80", {"\x3F\x3F", 2}},
    {"\xC1\xBF", {"\x3F\x3F", 2}},
    {"\xE0\x80\x80", {"\x3F", 1}},
    {"\xF0\x80\x80\x80", {"\x3F", 1}},
    {"\xF0\x9F\x98\x80", {"\x3F", 1}},
    {"\xF4\x90\x80\x80", {"\x3F", 1}},
    {"\xE4\xB8", {"\x3F\x3F", 2}},
    {"\xE4\xB8\x41", {"\x3F\x3F\x41", 3}},
    {"\xFF", {"\x3F", 1}},
    {"\x80", {"\x3F", 1}},
    {"\xE6\x96\x87\xE5\xBA\x93", {"\xCE\xC4\xBF\xE2", 4}},
    {"\xEF\xBF\xBD", {"\x3F", 1}},
    {"\xE3\x80\x80", {"\xA1\xA1", 2}},
    {"\xE2\x80\x94", {"\xA1\xAA", 2}},
    {"\xE2\x80\x95", {"\xA8\x44", 2}},
    {"\xEF\xBD\x9E", {"\xA1\xAB", 2}},
    {"\xE3\x80\x9C", {"\x3F", 1}},
    {"\xE2\x88\xA5", {"\xA1\xCE", 2}},
    {"\xE2\x80\x96", {"\xA1\xAC", 2}},
    {"\xEF\xBF\xA0", {"\xA1\xE9", 2}},
};
// clang-format on

struct Utf16Row {
  std::u16string_view utf16;
  std::string_view gbk;
};

// A valid surrogate pair outside the BMP gives one '?', while "\xDC00\xD800", a trail before a
// lead, gives one '?' per unit.
constexpr Utf16Row kUtf16Rows[] = {
    {u"\xD800", {"\x3F", 1}},           {u"\xDC00", {"\x3F", 1}},
    {u"\xDBFF\xDFFF", {"\x3F", 1}},     {u"\xD83D\xDE00", {"\x3F", 1}},
    {u"\xDC00\xD800", {"\x3F\x3F", 2}}, {u"\xE000", {"\x3F", 1}},
    {u"\xF8F5", {"\x3F", 1}},           {u"\x00A6", {"\x3F", 1}},
    {u"\x20AC", {"\x80", 1}},           {u"\x0080", {"\x3F", 1}},
    {u"\x6587", {"\xCE\xC4", 2}},       {u"\xFFFD", {"\x3F", 1}},
};

// Each byte becomes two upper-case hex digits and a space, so "\xCE\xC4" prints as "CE C4 ".
// Failures then show bytes, not mangled text.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
    out += ' ';
  }
  return out;
}

// One 64-bit FNV-1a step per byte: xor, then multiply, wrapping at 2^64. The running hash is
// passed in, so many conversions chain into one digest whose value depends on their order.
std::uint64_t Fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The FNV-1a 64-bit starting value.
constexpr std::uint64_t kFnvStart = 14695981039346656037ull;

TEST(CodepageAgreementTest, GbkRowsDecodeAlike) {
  for (const GbkRow& row : kGbkRows) {
    // Both sides go through Hex, so a mismatch shows the bytes of each side.
    EXPECT_EQ(Hex(GbkToUtf8(row.gbk)), Hex(row.utf8)) << "GBK " << Hex(row.gbk);
    EXPECT_EQ(GbkToUtf16(row.gbk), std::u16string(row.utf16)) << "GBK " << Hex(row.gbk);
  }
}

TEST(CodepageAgreementTest, Utf8RowsEncodeAlike) {
  for (const Utf8Row& row : kUtf8Rows) {
    EXPECT_EQ(Hex(Utf8ToGbk(row.utf8)), Hex(row.gbk)) << "UTF-8 " << Hex(row.utf8);
  }
}

TEST(CodepageAgreementTest, Utf16RowsEncodeAlike) {
  for (const Utf16Row& row : kUtf16Rows) {
    EXPECT_EQ(Hex(Utf16ToGbk(row.utf16)), Hex(row.gbk));
  }
}

// Every double-byte code, every BMP unit and every BMP character in UTF-8, each
// converted on its own, summed up in one digest per direction.
TEST(CodepageAgreementTest, WholeTablesGiveTheCheckedInDigests) {
  std::uint64_t decoded = kFnvStart;
  // Lead bytes 0x81 to 0xFE and trail bytes 0x40 to 0xFE give 126 × 191 = 24066 pairs, each
  // converted alone. Pairs with trail 0x7F are included.
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char unit[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      decoded = Fnv1a(decoded, GbkToUtf8(std::string_view(unit, 2)));
    }
  }
  std::uint64_t fromUtf16 = kFnvStart;
  // All 65536 code units, lone surrogates included, each converted alone.
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const char16_t unit = static_cast<char16_t>(c);
    fromUtf16 = Fnv1a(fromUtf16, Utf16ToGbk(std::u16string_view(&unit, 1)));
  }
  std::uint64_t fromUtf8 = kFnvStart;
  for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
    // Surrogate code points are skipped, so every input here is valid UTF-8.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    // Below 0x800 the character takes two bytes. For 0xE9: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
    } else {
      // Otherwise it takes three bytes. For 0x6587: 0xE0 | 6 = E6, 0x80 | (0x196 & 0x3F) = 96,
      // then 87, which matches the UTF-8 of the first GBK row with that character.
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
    fromUtf8 = Fnv1a(fromUtf8, Utf8ToGbk(utf8));
  }
  // The expected digests are fixed values. Any change to a single conversion in any table changes
  // them.
  EXPECT_EQ(decoded, 0x4DDAFC33730B975Bull);
  EXPECT_EQ(fromUtf16, 0x33320DFE81570D6Full);
  EXPECT_EQ(fromUtf8, 0xB57313B623FE16EFull);
}

}  // namespace
}  // namespace tessaly
