/*
 * Holds the page parser to slower reference versions on random inputs. Random page contents are
 * cut both by CutPageItems and by ReferenceCut, which is built from the general text helpers, and
 * the two results must agree item by item and field by field. Random number texts read by
 * LeadingNumber must equal CLocaleStrtod bit for bit. Fixed seeds make every run replay the same
 * cases.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pagetext/page-layout.h"
#include "pagetext/unescape-text.h"
#include "platform/c-number.h"
#include "support/text.h"

namespace tessaly {
namespace {

// Cutting written with the general text helpers, to hold the quick searches
// of CutPageItems to it.
std::vector<PageItem> ReferenceCut(Text content) {
  // Content ends at the first zero byte. When there is none, find gives npos and substr keeps the
  // whole text.
  content = content.substr(0, content.find('\0'));
  std::vector<PageItem> items;
  // An empty list covers both a missing marker and an empty body, and either one yields no items.
  const Text list = TextBetween(content, "\"body\":[", "],\"page\"");
  if (list.empty()) return items;
  // FindText positions are 1-based, with 0 meaning "not found". That is why start begins at 1 and
  // substr takes start - 1.
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = FindText(list, "},{", start, true);
    // The last item runs to the end of the list. Otherwise an item stops just before the next
    // "},{", and start moves past that marker's three bytes.
    const Text raw = end == 0 ? list.substr(start - 1) : list.substr(start - 1, end - start);
    const Text c = TextBetween(raw, "\"c\":\"", "\",\"p");
    // Items whose c text is empty are dropped, but they still take part in the cutting.
    if (!c.empty()) {
      // y, h and ps stay as raw text between their markers. Only c is unescaped.
      items.push_back(PageItem{UnescapeText(c), TextBetween(raw, "\"y\":", ","),
                               TextBetween(raw, "\"h\":", ","), TextBetween(raw, "\"ps\":", ",")});
    }
    if (end == 0) break;
    start = end + 3;
  }
  return items;
}

// Builds inputs from marker fragments, with upper-case near misses among them. The body prefix and
// page suffix are each present about 3 times in 4, and about 1 piece in 50 is a zero byte. When
// ascii is false, about 1 piece in 5 is one of the wide byte pieces.
Text RandomContent(std::mt19937& rng, bool ascii) {
  static const char* kAscii[] = {"{\"c\":\"",  "\",\"p\":{\"h\":",
                                 ",\"y\":",    "\"ps\":",
                                 "},{",        "\"body\":[",
                                 "],\"page\"", "\"C\":\"",
                                 "\"Y\":",     "\"H\":",
                                 "\"PS\":",    "\",\"P",
                                 "\"BODY\":[", "],\"PAGE\"",
                                 "\"",         ",",
                                 "}",          "{",
                                 "]",          "[",
                                 ":",          "12.5",
                                 "abc",        "\\u6587",
                                 "xyz{}",      "                "};
  // Several pieces put a '}', '"' or ',' right after a high byte. A lone high byte can pair with
  // whatever the next piece begins with.
  static const char* kWide[] = {"\xCE\xC4", "\xB0}", "\x81\"", "\xFE,", "\x81", "\xA1\xAF"};
  Text t;
  if (rng() % 4 != 0) t += "{\"body\":[";
  const int pieces = static_cast<int>(rng() % 60);
  for (int p = 0; p < pieces; ++p) {
    if (!ascii && rng() % 5 == 0) {
      t += kWide[rng() % std::size(kWide)];
    } else if (rng() % 50 == 0) {
      t += '\0';
    } else {
      t += kAscii[rng() % std::size(kAscii)];
    }
  }
  if (rng() % 4 != 0) t += "],\"page\":{}";
  return t;
}

// kept counts the items found, so the run fails if the generator rarely gets past empty lists.
TEST(PageLayoutRandomTest, CuttingAgreesWithTheTextHelpers) {
  std::mt19937 rng(1211);
  int kept = 0;
  for (const bool ascii : {true, false}) {
    for (int n = 0; n < 20000; ++n) {
      const Text content = RandomContent(rng, ascii);
      const std::vector<PageItem> items = CutPageItems(content);
      const std::vector<PageItem> expected = ReferenceCut(content);
      ASSERT_EQ(items.size(), expected.size()) << "[" << content << "]";
      for (std::size_t k = 0; k < items.size(); ++k) {
        ASSERT_EQ(items[k].text, expected[k].text) << "[" << content << "]";
        ASSERT_EQ(items[k].y, expected[k].y) << "[" << content << "]";
        ASSERT_EQ(items[k].h, expected[k].h) << "[" << content << "]";
        ASSERT_EQ(items[k].ps, expected[k].ps) << "[" << content << "]";
      }
      kept += static_cast<int>(items.size());
    }
  }
  EXPECT_GT(kept, 1000);  // the cases reach items, not only empty lists
}

// The comparison uses bit_cast so that -0.0 differs from 0.0 and NaN results match, which == on
// doubles would not allow.
TEST(PageLayoutRandomTest, LeadingNumberReadsAsStrtodInTheCLocale) {
  static const char* kSuffixes[] = {"", ",", "e5", "E-2", "x", " ", "abc", ".", "..5", "}"};
  // Written literally, these cover leading blanks, hex, inf, nan and lone signs or dots.
  static const char* kOthers[] = {" 12", "0x1A", "inf", "nan", "-", "+", ".", "-.5", "+-1", ""};
  std::mt19937 rng(4);
  for (int n = 0; n < 50000; ++n) {
    Text text;
    if (rng() % 10 == 0) {
      text = kOthers[rng() % std::size(kOthers)];
    } else {
      const unsigned sign = rng() % 4;
      if (sign == 1) text += '-';
      if (sign == 2) text += '+';
      // rng() % 18 gives 0 to 17 digits, so some texts have no digits before the dot.
      for (unsigned d = rng() % 18; d > 0; --d) text += static_cast<char>('0' + rng() % 10);
      if (rng() % 2 == 0) {
        text += '.';
        for (unsigned d = rng() % 18; d > 0; --d) text += static_cast<char>('0' + rng() % 10);
      }
    }
    text += kSuffixes[rng() % std::size(kSuffixes)];
    const double expected = CLocaleStrtod(text.c_str());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(LeadingNumber(text)),
              std::bit_cast<std::uint64_t>(expected))
        << "[" << text << "]";
  }
}

}  // namespace
}  // namespace tessaly
