/*
 * Reads the page lists by marker search alone, without parsing the script.
 */
#include "analysis/page-list.h"

#include "analysis/text-between-all.h"

namespace tessaly {

TextList ReadPageList(std::string_view page, std::string_view left, std::string_view right) {
  Text list = TextBetween(page, left, right);
  // Dropping the \x22 escapes and the backslash triples leaves entries such as
  // {pageIndex:1,pageLoadUrl:a/b}.
  list = ReplaceText(list, R"(\x22)", "");
  list = ReplaceText(list, R"(\\\)", "");
  return TextBetweenAll(list, "pageLoadUrl:", "}");
}

bool HasPageList(std::string_view page, std::string_view left, std::string_view right) {
  const std::size_t at = page.find(left);
  return at != std::string_view::npos &&
         page.find(right, at + left.size()) != std::string_view::npos;
}

}  // namespace tessaly
