#include "analysis/text-between-all.h"

namespace tessaly {

namespace {

// Searches that only ever move forward: character boundaries are walked once
// for the whole source instead of from its start on every search, which made
// a list of many empty entries quadratic.
class ForwardSearch {
 public:
  explicit ForwardSearch(std::string_view text) : text_(text) {}

  // 0-based start of the first match, ignoring ASCII letter case, at a
  // character boundary at or after `from`; npos when there is none.
  std::size_t Find(std::string_view what, std::size_t from) {
    while (boundary_ < from) boundary_ += CharWidthAt(text_, boundary_);
    for (std::size_t i = boundary_; i + what.size() <= text_.size(); i += CharWidthAt(text_, i)) {
      if (MatchesAt(i, what)) {
        boundary_ = i;
        return i;
      }
    }
    return std::string_view::npos;
  }

 private:
  bool MatchesAt(std::size_t at, std::string_view what) const {
    for (std::size_t k = 0; k < what.size(); ++k) {
      if (AsciiLower(text_[at + k]) != AsciiLower(what[k])) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t boundary_ = 0;
};

}  // namespace

TextList TextBetweenAll(std::string_view source, std::string_view left, std::string_view right) {
  TextList items;
  // An empty marker would match everywhere and never advance.
  if (left.empty() || right.empty()) return items;
  // One cursor per marker: each one's starting points only ever grow, and a
  // right search that starts before the last right match can only find that
  // match again, since nothing lay between.
  ForwardSearch leftSearch(source);
  ForwardSearch rightSearch(source);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = leftSearch.Find(left, from);
    if (at == std::string_view::npos) break;
    const std::size_t content = at + left.size();
    const std::size_t end = rightSearch.Find(right, content);
    if (end == std::string_view::npos) break;
    Text item = TrimSpaces(source.substr(content, end - content));
    if (item.empty()) {
      from = content;
    } else {
      items.push_back(std::move(item));
      from = end;
    }
  }
  return items;
}

}  // namespace tessaly
