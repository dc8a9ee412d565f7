/*
 * Tests the text helpers that read double-byte text, where a lead byte such as 0x81 or 0xFE joins
 * the next byte into one character, but 0x80 and 0xFF do not. Searches match only at character
 * starts, so a trailing byte equal to an ASCII letter or a backslash never matches by itself. A
 * lone lead byte at the end counts as a one-byte character. Case folding touches ASCII letters
 * only. One-megabyte inputs check that the same rules hold at scale.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace tessaly {
namespace {

// 中 in GBK; 81 61 and 95 5C are double-byte characters whose trailing bytes
// are "a" and a backslash.
constexpr const char* kZhong = "\xD6\xD0";
constexpr const char* kTrailA = "\x81\x61";
constexpr const char* kTrailBackslash = "\x95\x5C";

// Appends whole pieces until at least bytes are reached, so a piece is never split. With kZhong
// and 1 << 20 the result is exactly one megabyte of whole characters, and reserve covers an
// overshoot of up to one piece.
std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

TEST(CharWidthTest, LeadBytesAndLoneLeadAtTheEnd) {
  // The width depends only on the byte at the given offset. Offset 1 of kTrailA is a plain "a", so
  // it is 1, and a lead byte with nothing after it is also 1.
  EXPECT_EQ(CharWidthAt(kTrailA, 0), 2u);
  EXPECT_EQ(CharWidthAt(kTrailA, 1), 1u);
  EXPECT_EQ(CharWidthAt("\x81", 0), 1u);
  EXPECT_EQ(CharWidthAt("a", 0), 1u);
  EXPECT_EQ(CharWidthAt("\x80\x61", 0), 1u);  // 0x80 leads nothing
  EXPECT_EQ(CharWidthAt("\xFF\x61", 0), 1u);
  EXPECT_EQ(CharWidthAt("\xFE\x61", 0), 2u);
}

TEST(TextBetweenTest, Table) {
  const std::string quote = "#\xD2\xFD\xBA\xC5";  // #引号
  struct Case {
    std::string source, left, right, expected;
  };
  // The left marker is found first and the right marker is searched only after it, both with ASCII
  // folding. In the markers, the placeholder stands for a double quote, as the k= case shows. The
  // source text is never rewritten.
  const Case cases[] = {
      {"<b>x</b>", "<b>", "</b>", "x"},
      {"<B>x</B>", "<b>", "</b>", "x"},  // ASCII letters fold
      {"<b>x</b>", "<B>", "</B>", "x"},
      {"[1][2]", "[", "]", "1"},               // first occurrence of each
      {"a[]b", "[", "]", ""},                  // right marker right after left
      {"abc", "x", "c", ""},                   // left missing
      {"abc", "a", "x", ""},                   // right missing
      {"cab", "a", "c", ""},                   // right only before left
      {"k=\"v\";", "k=" + quote, quote, "v"},  // placeholder in both markers
      {"k=\"v\";", "k=" + quote + quote, quote, ""},
      {"a#\xD2\xFD\xBA\xC5\x62", "a#", "b", "\xD2\xFD\xBA\xC5"},  // in the source it is text
      {"x" + quote + "y", "x" + quote, "y", ""},                  // the source is not rewritten
      {"\"\"x\"\"", quote + quote, quote + quote, "x"},           // every occurrence replaced
      {std::string(kTrailA) + "1a2b", "a", "b", "2"},             // left never on a trailing byte
      {std::string("x") + kTrailA + "ya", "x", "a", std::string(kTrailA) + "y"},
      {std::string("[") + kTrailBackslash + "\\]", "[", "\\", kTrailBackslash},
      {"\xE4\xE3v;", "\xC4\xE3", ";", ""},     // no folding above ASCII
      {"a\xFF\x62\x81", "\xFF", "\x81", "b"},  // invalid bytes and a lone lead
      {"abc\x81", "b", "\x81", "c"},
      {"abc", "", "c", "ab"},  // empty left is found at the start
      {"abc", "", "", ""},
      {"abc", "a", "", ""},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.source, c.left, c.right), c.expected)
        << "source [" << c.source << "] left [" << c.left << "] right [" << c.right << "]";
  }
}

TEST(TextBetweenTest, OneMegabyteSource) {
  const std::string body = Repeat(kZhong, 1 << 20);
  // After a megabyte of double-byte text the markers are still found with folding, and a missing
  // right marker still gives empty text.
  EXPECT_EQ(TextBetween(body + "<A>v</a>", "<a>", "</A>"), "v");
  EXPECT_EQ(TextBetween(body + "<a>v", "<a>", "</a>"), "");
  EXPECT_EQ(TextBetween("<a>" + body + "</a>", "<a>", "</a>"), body);
  // 中中... holds "\xD0\xD6" at every odd offset, never at a character start.
  EXPECT_EQ(TextBetween(body + "x", "\xD0\xD6", "x"), "");
}

TEST(FindTextTest, Table) {
  struct Case {
    std::string text, what;
    std::size_t start;
    bool ignoreCase;
    std::size_t expected;
  };
  // Positions are 1-based, and 0 means not found. Start 0 is treated as 1, and a start past the
  // end gives 0. An empty pattern returns the start while it is at most the length plus 1, so
  // "abc" gives 4 at start 4 but 0 at start 5.
  const Case cases[] = {
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 7, false, 0},
      {"abcabc", "c", 99, false, 0},
      {"abcabc", "c", 0, false, 3},  // 0 counts as 1
      {"xABC", "abc", 1, true, 2},
      {"xABC", "abc", 1, false, 0},
      {"x\xC4\xE3", "\xE4\xE3", 1, true, 0},  // folding is ASCII only
      {std::string(kTrailA) + "a", "a", 1, false, 3},
      {std::string(kTrailA) + "a", "a", 2, false, 3},  // start on a trailing byte
      {std::string(kTrailA) + "A", "a", 1, true, 3},
      {"\xD6\xD0\xD6\xD0", "\xD0\xD6", 1, false, 0},  // across two characters
      {"\xD6\xD0\xD6\xD0", "\xD6\xD0", 2, false, 3},
      {"abc", "", 2, false, 2},
      {"abc", "", 4, false, 4},
      {"abc", "", 5, false, 0},
      {"ab\x81", "\x81", 1, false, 3},  // a lone lead byte at the end is a character
      {"ab", "abc", 1, false, 0},
      {"", "a", 1, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.text, c.what, c.start, c.ignoreCase), c.expected)
        << "[" << c.text << "] [" << c.what << "] from " << c.start;
  }
}

TEST(ReplaceTextTest, Table) {
  struct Case {
    std::string text, what, with;
    bool ignoreCase;
    std::string expected;
  };
  // Replacement runs left to right without overlaps, so "aaa" gives "ba", and inserted text is not
  // searched again. An empty pattern leaves the text unchanged.
  const Case cases[] = {
      {"aXaxa", "x", "-", true, "a-a-a"},
      {"aXaxa", "x", "-", false, "aXa-a"},
      {std::string(kTrailA) + "a", "a", "b", false, std::string(kTrailA) + "b"},
      {std::string(kTrailBackslash) + "\\u", "\\u", "%u", false,
       std::string(kTrailBackslash) + "%u"},
      {"aaa", "aa", "b", false, "ba"},    // left to right, no overlap
      {"ab", "b", "bbb", false, "abbb"},  // the replacement is not searched again
      {"abc", "", "x", false, "abc"},
      {"", "a", "x", false, ""},
      {"\r\n\r\n", "\r\n", "{$}", false, "{$}{$}"},
      {"a\x81", "\x81", "!", false, "a!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceText(c.text, c.what, c.with, c.ignoreCase), c.expected) << c.text;
  }
}

TEST(ReplaceTextTest, OneMegabyteOfDoubleByteText) {
  const std::string body = Repeat(kZhong, 1 << 20);
  const Text replaced = ReplaceText(body, kZhong, "x");
  EXPECT_EQ(replaced, std::string(body.size() / 2, 'x'));
  // D0 D6 occurs only across the boundary of two characters, so nothing is replaced. A trailing A
  // is found at 1-based position size + 1.
  EXPECT_EQ(ReplaceText(body, "\xD0\xD6", "x"), body);
  EXPECT_EQ(FindText(body + "A", "a", 1, true), body.size() + 1);
}

TEST(TrimTest, SpacesOfBothWidthsButNoTabs) {
  struct Case {
    std::string text, trimmed, removed;
  };
  // Spaces and A1 A1 pairs are trimmed from both ends, but tabs, CR and LF are not. RemoveSpaces
  // drops the same spaces everywhere. In B0 A1 A1 A1, the first A1 belongs to B0, so one
  // full-width space is trimmed, leaving B0 A1.
  const Case cases[] = {
      {"  a b  ", "a b", "ab"},
      {"\xA1\xA1\x61\xA1\xA1", "a", "a"},
      {" \xA1\xA1 a \xA1\xA1 ", "a", "a"},
      {"\ta\t", "\ta\t", "\ta\t"},
      {" \r\n", "\r\n", "\r\n"},
      {"", "", ""},
      {"   ", "", ""},
      {"\xA1\xA1\xA1\xA1", "", ""},
      // B0A1 then a lone A1: the last two bytes are A1 A1 but no full-width space.
      {"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1"},
      {" a\xA1", "a\xA1", "a\xA1"},  // a lone lead byte at the end stays
      {"a\xA1\xA1\x62", "a\xA1\xA1\x62", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << "[" << c.text << "]";
    EXPECT_EQ(RemoveSpaces(c.text), c.removed) << "[" << c.text << "]";
  }
}

TEST(TrimAddressTest, DropsBlanksAndLineEndsAroundOnly) {
  // Spaces, tabs, CR and LF go from both ends only, so the space inside the address stays.
  const std::pair<const char*, const char*> cases[] = {
      {"  https://h/view/a.html\r\n", "https://h/view/a.html"},
      {"\thttps://h/view/a.html \n", "https://h/view/a.html"},
      {"https://h/view/a b.html", "https://h/view/a b.html"},
      {" \r\n\t", ""},
      {"", ""},
  };
  for (const auto& [given, trimmed] : cases)
    EXPECT_EQ(TrimAddress(given), trimmed) << "[" << given << "]";
}

TEST(TextToIntegerTest, Table) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // Leading spaces are skipped and one sign must sit right before the digits. Parsing stops at the
  // first non-digit, and values out of range saturate at the int64 limits. "- 5", "--1" and text
  // starting with a non-ASCII byte all give 0.
  const Case cases[] = {
      {"42", 42},
      {"  -17x", -17},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"12.9", 12},
      {"0012", 12},
      {"3 4", 3},
      {"--1", 0},
      {"9223372036854775807", kMax},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},
      {"\xD6\xD0\x31\x32", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInteger(c.text), c.value) << c.text;
}

TEST(NumberToTextTest, ThirteenSignificantDigitsPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  };
  // Rounds to 13 significant digits and prints plain decimals with no exponent or trailing zeros.
  // 123456789012345 rounds to 1234567890123 then pads with two zeros. 9999999999999.5 carries to
  // 10000000000000. Negative zero prints as 0.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {5.0, "5"},
      {-3.0, "-3"},
      {100.0, "100"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1234567.891, "1234567.891"},
      {1.0 / 3.0, "0.3333333333333"},
      {2.0 / 3.0, "0.6666666666667"},
      {0.1 + 0.2, "0.3"},
      {1e-5, "0.00001"},
      {1e15, "1000000000000000"},
      {123456789012345.0, "123456789012300"},
      {9999999999999.5, "10000000000000"},
      {1e20, "100000000000000000000"},
      {2147483647.0, "2147483647"},
      {12.0000000000001, "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberToText(c.value), c.text) << c.text;
  EXPECT_EQ(IntegerToText(-9000000000LL), "-9000000000");
  EXPECT_EQ(IntegerToText(0), "0");
}

TEST(SplitTextTest, Table) {
  struct Case {
    std::string text, separator;
    TextList pieces;
  };
  // Empty pieces are kept, empty text gives one empty piece, and an empty separator gives the
  // whole text. A separator byte that is the trailing byte of a character does not split.
  const Case cases[] = {
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {"", ",", {""}},
      {"abc", "", {"abc"}},
      {"a\r\nb\r\n", "\r\n", {"a", "b", ""}},
      {std::string(kTrailA) + "ab", "a", {kTrailA, "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, c.separator), c.pieces) << c.text;
}

TEST(AffixTest, StartsAndEndsWith) {
  // Without the third argument the comparison is exact. With true, ASCII letters fold.
  EXPECT_TRUE(StartsWith("Hello", "he", true));
  EXPECT_FALSE(StartsWith("Hello", "he"));
  EXPECT_TRUE(EndsWith("file.TXT", ".txt", true));
  EXPECT_FALSE(EndsWith("file.TXT", ".txt"));
  EXPECT_TRUE(StartsWith("x", ""));
  EXPECT_FALSE(EndsWith("", "x"));
  // Only ASCII letters are lowered, and the double-byte pair passes through unchanged.
  EXPECT_EQ(AsciiLowerText("AbC\xC4\xE3Z"), "abc\xC4\xE3z");
  // The backslash here is the trailing byte of one character, not a suffix.
  EXPECT_FALSE(EndsWith(kTrailBackslash, "\\"));
  EXPECT_TRUE(EndsWith(std::string(kTrailBackslash) + "\\", "\\"));
}

}  // namespace
}  // namespace tessaly
