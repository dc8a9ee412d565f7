// FindText, ReplaceText, TextBetween and SplitText against a byte-by-byte model.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz-check.h"
#include "support/text.h"

namespace {

using tessaly::fuzz::CharStarts;
using tessaly::fuzz::Fold;

// Appended to the left marker or put in front of the right one, so that TextBetween's replacement
// of this sequence by a double quote is exercised.
const std::string kPlaceholder = "#\xD2\xFD\xBA\xC5";  // #引号 in GBK

bool SameAt(const std::string& text, std::size_t at, const std::string& what, bool ignoreCase) {
  // A match that would run past the end fails at once.
  if (at + what.size() > text.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k) {
    const char a = text[at + k];
    const char b = what[k];
    if (ignoreCase ? Fold(a) != Fold(b) : a != b) return false;
  }
  return true;
}

std::size_t ModelFind(const std::string& text, const std::string& what, std::size_t start,
                      bool ignoreCase) {
  // Positions are 1-based, and 0 is taken as 1; a start more than one past the end finds nothing.
  // An empty target is found right at the start: start 5 in a 4-byte text gives 5.
  if (start == 0) start = 1;
  if (start > text.size() + 1) return 0;
  if (what.empty()) return start;
  // Matches are tried only at character starts, so a target hidden inside a pair is skipped.
  for (const std::size_t i : CharStarts(text)) {
    if (i + 1 >= start && SameAt(text, i, what, ignoreCase)) return i + 1;
  }
  return 0;
}

// After a replacement the walk goes on right behind it: the text there is
// read afresh, as if it started a new text.
std::string ModelReplace(const std::string& text, const std::string& what, const std::string& with,
                         bool ignoreCase) {
  // An empty target leaves the text unchanged.
  if (what.empty()) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (SameAt(text, i, what, ignoreCase)) {
      out += with;
      i += what.size();
      continue;
    }
    const std::size_t w =
        tessaly::fuzz::IsLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    out.append(text, i, w);
    i += w;
  }
  return out;
}

std::string ModelBetween(const std::string& source, const std::string& left,
                         const std::string& right) {
  const std::string l = ModelReplace(left, kPlaceholder, "\"", false);
  const std::string r = ModelReplace(right, kPlaceholder, "\"", false);
  const auto starts = CharStarts(source);
  std::size_t from = std::string::npos;
  // An empty left marker starts at the beginning of the text; otherwise the result starts just
  // past the first case-insensitive match at a character start.
  if (l.empty()) {
    from = 0;
  } else {
    for (const std::size_t i : starts) {
      if (SameAt(source, i, l, true)) {
        from = i + l.size();
        break;
      }
    }
  }
  if (from == std::string::npos) return {};
  if (r.empty()) return {};  // an empty right marker is found right at the start
  // The right marker must begin at or after that point: source "x[ab]y" with "[" and "]" gives
  // "ab".
  for (const std::size_t i : starts) {
    if (i >= from && SameAt(source, i, r, true)) return source.substr(from, i - from);
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool ignoreCase = in.ConsumeBool();
  const bool quoteLeft = in.ConsumeBool();
  const bool quoteRight = in.ConsumeBool();
  // A 16-bit start reaches well past the 512-byte text, so the past-the-end case comes up.
  const std::size_t start = in.ConsumeIntegral<std::uint16_t>();
  const std::string text = in.ConsumeRandomLengthString(512);
  std::string what = in.ConsumeRandomLengthString(16);
  const std::string with = in.ConsumeRandomLengthString(16);
  std::string right = in.ConsumeRandomLengthString(16);
  if (quoteLeft) what += kPlaceholder;
  if (quoteRight) right = kPlaceholder + right;

  const std::size_t found = tessaly::FindText(text, what, start, ignoreCase);
  FUZZ_CHECK(found == ModelFind(text, what, start, ignoreCase));

  FUZZ_CHECK_TEXT(tessaly::ReplaceText(text, what, with, ignoreCase),
                  ModelReplace(text, what, with, ignoreCase));

  FUZZ_CHECK_TEXT(tessaly::TextBetween(text, what, right), ModelBetween(text, what, right));

  // Joining the pieces with the separator gives the text back.
  const tessaly::TextList pieces = tessaly::SplitText(text, what);
  // Even an empty text splits into one piece.
  FUZZ_CHECK(!pieces.empty());
  std::string joined = pieces.front();
  // Putting the separator back between the pieces must rebuild the text exactly.
  for (std::size_t k = 1; k < pieces.size(); ++k) joined += what + pieces[k];
  FUZZ_CHECK_TEXT(joined, text);
  return 0;
}
