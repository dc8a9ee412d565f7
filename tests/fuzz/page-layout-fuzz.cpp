// Page layout on arbitrary content data: the items cut as TextBetween and
// FindText would cut them, numbers read as atof reads them, the layout and the
// page file as their rules say, and every call ends.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz-check.h"
#include "pagetext/page-layout.h"
#include "pagetext/text-cleanup.h"
#include "pagetext/unescape-text.h"

namespace {

using tessaly::PageItem;
using tessaly::Text;
using tessaly::TextBetween;

std::vector<PageItem> ModelItems(std::string_view content) {
  // Everything from the first NUL byte on is dropped, as a C string would be cut.
  content = content.substr(0, content.find('\0'));
  // The items lie between the "body":[ and ],"page" markers; with no list, or an empty one, there
  // are no items.
  const Text list = TextBetween(content, "\"body\":[", "],\"page\"");
  std::vector<PageItem> items;
  if (list.empty()) return items;
  std::size_t start = 0;
  for (;;) {
    // FindText is 1-based and returns 0 when nothing is found, so start + 1 turns the offset into
    // a position and end - 1 turns it back. In {"a"},{"b"} the separator is at offset 4 (position
    // 5), the first piece is offsets 0 to 3, and the next starts at 7.
    const std::size_t end = tessaly::FindText(list, "},{", start + 1, true);
    const Text raw = list.substr(start, end == 0 ? Text::npos : end - 1 - start);
    // Pieces without a non-empty "c" value are skipped; y, h and ps are kept as raw text, each cut
    // at the next comma.
    const Text c = TextBetween(raw, "\"c\":\"", "\",\"p");
    if (!c.empty()) {
      items.push_back(PageItem{tessaly::UnescapeText(c), TextBetween(raw, "\"y\":", ","),
                               TextBetween(raw, "\"h\":", ","), TextBetween(raw, "\"ps\":", ",")});
    }
    if (end == 0) break;
    start = end - 1 + 3;
  }
  return items;
}

void CheckNumber(const Text& text) {
  const double got = tessaly::LeadingNumber(text);
  // atof is the reference. NaN never equals itself, so two NaNs count as the same, and the sign
  // bit is compared so that -0 and 0 differ.
  const double want = std::atof(text.c_str());
  const bool same = (std::isnan(got) && std::isnan(want)) ||
                    (got == want && std::signbit(got) == std::signbit(want));
  if (!same) {
    std::fprintf(stderr, "LeadingNumber([%s]) = %.17g, atof gives %.17g\n",
                 tessaly::fuzz::Escaped(text).c_str(), got, want);
    std::abort();
  }
}

bool EndsWithSpaceCharacter(const Text& text) {
  const std::vector<std::string> chars = tessaly::fuzz::Chars(text);
  // Whole characters are compared, so a space byte that is the second byte of a lead pair does not
  // count.
  return !chars.empty() && chars.back() == " ";
}

Text ModelLayout(const std::vector<PageItem>& items) {
  Text page;
  for (std::size_t j = 0; j < items.size(); ++j) {
    // An item whose ps is exactly {"_enter":1} ends its line with CR LF and skips the gap test.
    if (items[j].ps == "{\"_enter\":1}") {
      page += items[j].text + "\r\n";
      continue;
    }
    if (j > 0) {
      const PageItem& before = items[j - 1];
      const double gap =
          std::atof(items[j].y.c_str()) - std::atof(before.y.c_str()) - std::atof(before.h.c_str());
      // A break goes in only when the item starts below the previous one's bottom, by more than a
      // tiny tolerance, and the previous text ends in a space. Example: y 30 after y 10 with h 15
      // gives a gap of 5.
      if (gap > 0.0000001 && EndsWithSpaceCharacter(before.text)) page += "\r\n";
    }
    page += items[j].text;
  }
  return page;
}

Text TrimmedOfSpaces(Text line) {
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Every line, split at character-level CR LF, followed by CR LF.
Text ModelPageFile(const Text& text, bool trim) {
  // Empty text gives an empty file, not a lone CR LF.
  if (text.empty()) return {};
  const std::vector<std::string> chars = tessaly::fuzz::Chars(text);
  std::vector<Text> lines(1);
  for (std::size_t k = 0; k < chars.size(); ++k) {
    // CR LF is matched per character, so a \r that is the second byte of a pair does not split the
    // line.
    if (chars[k] == "\r" && k + 1 < chars.size() && chars[k + 1] == "\n") {
      lines.emplace_back();
      ++k;
    } else {
      lines.back() += chars[k];
    }
  }
  // Text that ends in CR LF leaves an empty last line, which is dropped: "a\r\nb\r\n" and "a\r\nb"
  // both give "a\r\nb\r\n".
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  Text file;
  for (const Text& line : lines) file += (trim ? TrimmedOfSpaces(line) : line) + "\r\n";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  // LeadingNumber is checked on up to 40 leading bytes of every input, apart from the item parse.
  CheckNumber(Text(content.substr(0, 40)));

  const std::vector<PageItem> items = tessaly::CutPageItems(content);
  const std::vector<PageItem> model = ModelItems(content);
  FUZZ_CHECK(items.size() == model.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    FUZZ_CHECK_TEXT(items[k].text, model[k].text);
    FUZZ_CHECK_TEXT(items[k].y, model[k].y);
    FUZZ_CHECK_TEXT(items[k].h, model[k].h);
    FUZZ_CHECK_TEXT(items[k].ps, model[k].ps);
    CheckNumber(items[k].y);
    CheckNumber(items[k].h);
  }

  const Text page = tessaly::LayoutPageItems(content);
  FUZZ_CHECK_TEXT(page, ModelLayout(items));

  for (const bool deleteBlankLines : {false, true}) {
    for (const bool trimLines : {false, true}) {
      // All four option pairs are checked. The file must equal the model applied to the page,
      // after DeleteBlankLines when that option is on.
      const Text file = tessaly::PageFileText(page, {deleteBlankLines, trimLines});
      const Text text = deleteBlankLines ? tessaly::DeleteBlankLines(page) : page;
      FUZZ_CHECK_TEXT(file, ModelPageFile(text, trimLines));
    }
  }
  return 0;
}
