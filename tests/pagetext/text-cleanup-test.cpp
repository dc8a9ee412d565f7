/*
 * Checks that DeleteBlankLines and DeleteBlankLinesByRegex give the same, expected result on a
 * fixed table, on random texts and on a megabyte page. It also checks that TrimLine trims only
 * ASCII spaces. The cases show that runs of ASCII white lines go away, while GBK bytes, including
 * the full-width space, keep their line. Both functions run on every input, so either one can
 * stand in for the other.
 */
#include "pagetext/text-cleanup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "blank-lines-model.h"

namespace tessaly {
namespace {

TEST(DeleteBlankLinesTest, Table) {
  struct Case {
    std::string text, expected, why;
  };
  // Each case holds the input, the expected output and the text printed when it fails.
  const Case cases[] = {
      {"a\r\n\r\nb", "a\r\nb", "one empty line"},
      {"a\r\n   \r\nb", "a\r\nb", "a line of spaces"},
      {"a\r\n\r\n\r\nb", "a\r\nb", "two empty lines"},
      {"a\r\n \t \r\n\r\n  \r\nb", "a\r\nb", "a run of white lines in one match"},
      {"a\r\n\v\f\r\nb", "a\r\nb", "VT and FF are white space"},
      {"a\r\n  b", "a\r\n  b", "leading spaces of a text line stay"},
      {"a\r\n  \r\n  b", "a\r\n  b", "... also after a deleted line"},
      {"a  \r\n\r\nb", "a  \r\nb", "trailing spaces of a text line stay"},
      {"a\r\n\r\n", "a\r\n", "ending in two CR LF: one goes"},
      {"\r\n\r\na", "\r\na", "beginning with two CR LF: a blank first line stays"},
      {"\r\n", "", "only a line break"},
      {"\r\n\r\n", "", "two line breaks, each removed once"},
      {"", "", "empty"},
      {"a\nb", "a\nb", "a lone LF"},
      {"a\n\rb", "ab", "LF then CR is a match"},
      {"a\r\n \r\n", "a\r\n ", "no CR after the last LF"},
      {"a\r\n\xA1\xA1\r\nb", "a\r\n\xA1\xA1\r\nb", "the full-width space is no white space"},
      {"a\r\n\r\nb\r\n\r\nc", "a\r\nb\r\nc", "every match"},
      {"\xD6\xD0\r\n\r\n\xCE\xC4", "\xD6\xD0\r\n\xCE\xC4", "GBK text around"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeleteBlankLines(c.text), c.expected) << c.why;
    // The same expectation binds both functions, so a table row that only one of them passes still
    // fails.
    EXPECT_EQ(DeleteBlankLinesByRegex(c.text), c.expected) << c.why << " (regex)";
  }
}

TEST(DeleteBlankLinesTest, ScanAgreesWithTheExpression) {
  static constexpr const char* kPieces[] = {"a", " ", "\t", "\r", "\n", "\r\n", "\v", "\xD6\xD0"};
  // The fixed seed gives the same 3000 texts on every run. Each text has 0 to 13 pieces, each
  // picked by random() % 8 from the eight pieces, so line breaks, white space and a GBK character
  // meet in every order.
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) text += kPieces[random() % 8];
    // ASSERT stops at the first disagreement, and the round number lets it be replayed.
    ASSERT_EQ(DeleteBlankLines(text), DeleteBlankLinesByRegex(text)) << "round " << round;
  }
}

TEST(DeleteBlankLinesTest, NoMatchStartsOnASecondByte) {
  // 81 0A reads as one character, so its LF starts no blank line.
  for (const std::string text : {"\x81\n\r", "a\xEE\n\rb", "\x81\n\n \r\n\r"}) {
    EXPECT_EQ(DeleteBlankLines(text), DeleteBlankLinesByRegex(text)) << text;
  }
  // The LF here is read as the second byte of a GBK character, so the text stays as it is.
  EXPECT_EQ(DeleteBlankLines("\x81\n\r"), "\x81\n\r");
  // The second LF is a real one and starts a match that ends at the CR.
  EXPECT_EQ(DeleteBlankLines("\x81\n\n \r"), "\x81\n");
}

TEST(DeleteBlankLinesTest, OneMegabytePage) {
  // Each repeat holds blank lines, so the page has many matches spread over more than 1 MiB.
  std::string page;
  while (page.size() < (1u << 20)) page += "\xD6\xD0 line\r\n\r\n  \t\r\n  text\r\n";
  const Text scanned = DeleteBlankLines(page);
  EXPECT_EQ(scanned, DeleteBlankLinesByRegex(page));
  // No empty line may survive anywhere in the page.
  EXPECT_EQ(scanned.find("\r\n\r\n"), std::string::npos);
  EXPECT_LT(scanned.size(), page.size());
}

TEST(TrimLineTest, AsciiSpacesOnly) {
  struct Case {
    std::string line, expected;
  };
  const Case cases[] = {
      {"  a b  ", "a b"}, {"    ", ""}, {"\tab ", "\tab"}, {"\xA1\xA1\x61 ", "\xA1\xA1\x61"},
      {"", ""},           {"a", "a"},   {" \r", "\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimLine(c.line), c.expected) << "[" << c.line << "]";
}

}  // namespace
}  // namespace tessaly
