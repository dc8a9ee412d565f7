/*
 * Builds the test documents and the text each one should yield. Generated lines come from a hash
 * of the id, page and line and are converted to GBK. PageFromLines lays them out as items a few
 * characters wide, and the same lines feed GeneratedPageFile, so a document and its expected text
 * come from one source. The sample is read from a small UTF-8 format into the same layout, and
 * SampleDocumentText rebuilds its expected text from the loaded items.
 */
#include "generated-documents.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "support/text.h"

namespace tessaly::sim {
namespace {

// Each item holds at most six GBK characters. Lines start at y 60, are 20 high and sit 28 apart.
constexpr std::size_t kCharsPerItem = 6;
constexpr double kLineHeight = 20;
constexpr double kLineStep = 28;
constexpr double kTopMargin = 60;
const std::string kEnterStyle = "{\"_enter\":1}";

// GBK characters of a text, a lead byte with its trailing byte.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    // Steps by CharWidthAt, so a double-byte character is never split between items.
    const std::size_t width = CharWidthAt(text, i);
    characters.push_back(text.substr(i, width));
    i += width;
  }
  return characters;
}

// Phrases of the generated text, UTF-8 here and GBK when used.
const std::array<const char*, 12> kPhrases = {
    "清晨的薄雾慢慢散开",   "河岸上站着一排柳树", "He said \"ok\" twice", "窗台上的茶已经凉了",
    "path C:\\docs\\a.txt", "远处传来火车的汽笛", "it's 50% done",        "纸上的墨迹还没有干",
    "a{b}c [d] e,f",        "风把门轻轻推开一半", "一只猫从墙头跳下来",   "数字 0123456789",
};

// Folds each id byte, then the page, then the line into the hash by XOR and multiply. The phrase
// choice is therefore fixed for each id, page and line, yet differs between them.
std::uint32_t Mix(const std::string& id, int page, int line) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : id) h = (h ^ c) * 16777619u;
  h = (h ^ static_cast<std::uint32_t>(page)) * 16777619u;
  h = (h ^ static_cast<std::uint32_t>(line)) * 16777619u;
  return h;
}

std::string Utf8(const char* text) { return Utf8ToGbk(text); }

}  // namespace

std::vector<std::string> GeneratedPageLines(const std::string& id, int page) {
  std::vector<std::string> lines;
  // Page 1 has 4 lines, page 2 has 5, page 3 has 6, page 4 has 3, and the cycle repeats.
  const int count = 3 + page % 4;
  const bool endBySpace = page % 2 == 0;
  for (int line = 1; line <= count; ++line) {
    // 第P页第L行：
    std::string text =
        Utf8("第") + std::to_string(page) + Utf8("页第") + std::to_string(line) + Utf8("行：");
    // Picks one of the twelve phrases by the hash.
    text += Utf8(kPhrases[Mix(id, page, line) % kPhrases.size()]);
    text += " " + id;
    // The trailing space on even pages stays in the line; GeneratedPageFile removes it only when
    // trimming.
    if (endBySpace) text += " ";
    lines.push_back(std::move(text));
  }
  return lines;
}

std::string GeneratedPageFile(const std::string& id, int page, bool trimLines) {
  std::string file;
  for (std::string line : GeneratedPageLines(id, page)) {
    if (trimLines) {
      const std::size_t first = line.find_first_not_of(' ');
      const std::size_t last = line.find_last_not_of(' ');
      // A line of spaces only becomes empty.
      line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    }
    file += line + "\r\n";
  }
  return file;
}

std::string GeneratedDocumentText(const std::string& id, int pageCount, bool trimLines) {
  std::string text;
  for (int page = 1; page <= pageCount; ++page) text += GeneratedPageFile(id, page, trimLines);
  return text;
}

SimPage PageFromLines(const std::vector<std::string>& lines, bool endByStyle) {
  SimPage page;
  double y = kTopMargin;
  for (const std::string& line : lines) {
    const std::vector<std::string> characters = Characters(line);
    std::size_t start = 0;
    // The do-while emits one empty item for an empty line, so every line keeps its place and its y
    // step.
    do {
      // Example: a 14-character line gives items of 6, 6 and 2 characters, all at the line's y.
      const std::size_t end = std::min(characters.size(), start + kCharsPerItem);
      SimItem item;
      for (std::size_t i = start; i < end; ++i) item.text += characters[i];
      item.y = y;
      item.h = kLineHeight;
      // Only the last item of a line carries the enter style, which marks the paragraph end.
      if (end == characters.size() && endByStyle) item.ps = kEnterStyle;
      page.items.push_back(std::move(item));
      start = end;
    } while (start < characters.size());
    y += kLineStep;
  }
  return page;
}

SimDocument GeneratedDocument(const std::string& id, int pageCount) {
  SimDocument document;
  document.id = id;
  document.title = Utf8("生成的文档") + " " + id;  // 生成的文档
  for (int page = 1; page <= pageCount; ++page) {
    // Odd pages end their lines by style; even pages rely on the trailing space and the line gap.
    SimPage simPage = PageFromLines(GeneratedPageLines(id, page), page % 2 == 1);
    // Odd pages have pictures over the size threshold, even pages small ones.
    simPage.imageBytes = page % 2 == 1 ? 1200 + static_cast<std::size_t>(page) : 600;
    document.pages.push_back(std::move(simPage));
  }
  return document;
}

SimPage LargePage(int itemCount) {
  SimPage page;
  const std::string word = Utf8("文字");
  for (int i = 0; i < itemCount; ++i) {
    SimItem item;
    item.text = word + std::to_string(i);
    // Ten items per row. Item 23 sits in row 2 at y 116, and items 9, 19 and so on end their row
    // by style.
    item.y = kTopMargin + (i / 10) * kLineStep;
    item.h = kLineHeight;
    if (i % 10 == 9) item.ps = kEnterStyle;
    page.items.push_back(std::move(item));
  }
  return page;
}

bool LoadSampleDocument(const std::string& path, SimDocument& document) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  SimDocument loaded;
  std::vector<std::vector<std::string>> pages;
  std::string line;
  // Header lines of the form key: value come before the first @page. Lines starting with # are
  // skipped everywhere, and CR is stripped so CRLF files read the same.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#", 0) == 0) continue;
    if (line == "@page") {
      pages.emplace_back();
      continue;
    }
    if (pages.empty()) {
      const std::size_t colon = line.find(": ");
      // Header lines without ": " are ignored, and so are unknown keys.
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(0, colon);
      const std::string value = line.substr(colon + 2);
      if (key == "id")
        loaded.id = value;
      else if (key == "title")
        loaded.title = Utf8ToGbk(value);
      else if (key == "type")
        loaded.docType = value;
      continue;
    }
    // A blank paragraph is a line of one space, which blank-line deletion removes.
    pages.back().push_back(line.empty() ? std::string(" ") : Utf8ToGbk(line));
  }
  // Without an id or any @page the load fails and the caller's document is left untouched.
  if (pages.empty() || loaded.id.empty()) return false;
  for (std::vector<std::string>& lines : pages) {
    while (!lines.empty() && lines.front() == " ") lines.erase(lines.begin());
    while (!lines.empty() && lines.back() == " ") lines.pop_back();
    SimPage page = PageFromLines(lines, true);
    page.imageBytes = 4000;
    loaded.pages.push_back(std::move(page));
  }
  document = std::move(loaded);
  return true;
}

std::string SampleDocumentText(const std::string& path) {
  SimDocument document;
  if (!LoadSampleDocument(path, document)) return {};
  std::string text;
  for (const SimPage& page : document.pages) {
    std::string line;
    for (const SimItem& item : page.items) {
      line += item.text;
      // Items accumulate until one carries the enter style. A line that is just the
      // blank-paragraph space is left out, as blank-line deletion would do.
      if (item.ps != kEnterStyle) continue;
      if (line != " ") text += line + "\r\n";
      line.clear();
    }
  }
  return text;
}

std::string DefaultSamplePath() {
  // Relies on __FILE__ holding this source's directory; with no slash in it, the current directory
  // is used.
  std::string here = __FILE__;
  const std::size_t slash = here.rfind('/');
  return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) +
         "/data/sample-essay.txt";
}

}  // namespace tessaly::sim
