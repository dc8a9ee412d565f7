/*
 * Builds a simulated document view page. It is an HTML page whose script block holds the document
 * info fields and the escaped json and png page lists, written in the forms that the probe's
 * markers and ReadPageList look for. One call covers up to kPagesPerViewPage pages, starting at
 * firstPage.
 */
#include <algorithm>

#include "doc-service.h"

namespace tessaly::sim {
namespace {

constexpr int kPagesPerViewPage = 50;

// The address as the page's script string writes it: every "/" as "\\\/".
std::string ListEscaped(const std::string& address) {
  std::string out;
  for (char c : address) {
    if (c == '/')
      out += "\\\\\\/";
    else
      out += c;
  }
  return out;
}

// Example: page 3 at a/b gives {\x22pageIndex\x22:3,\x22pageLoadUrl\x22:\x22a\\\/b\x22}, where
// each \x22 is four literal characters that ReadPageList strips.
std::string ListEntry(int page, const std::string& address) {
  return "{\\x22pageIndex\\x22:" + std::to_string(page) + ",\\x22pageLoadUrl\\x22:\\x22" +
         ListEscaped(address) + "\\x22}";
}

}  // namespace

std::string DocService::ViewPage(const SimDocument& document, int firstPage) {
  const std::string crlf = "\r\n";
  const int pageCount = static_cast<int>(document.pages.size());
  std::string json, png;
  // firstPage must be at least 1, because pages are indexed page - 1. Example: with 120 pages,
  // firstPage 51 gives last 100; firstPage 130 leaves last below firstPage, so the lists and count
  // come out empty.
  const int last = std::min(pageCount, firstPage + kPagesPerViewPage - 1);
  for (int page = firstPage; !document.emptyLists && page <= last; ++page) {
    json += (json.empty() ? "" : ",") + ListEntry(page, ContentAddress(document, page));
    // A png entry is written only for a page with image bytes.
    if (document.pages[static_cast<std::size_t>(page - 1)].imageBytes > 0) {
      png += (png.empty() ? "" : ",") + ListEntry(page, ImageAddress(document, page));
    }
  }
  const std::string total =
      document.totalPageNum.empty() ? std::to_string(pageCount) : document.totalPageNum;
  std::string out;
  out.reserve(document.viewPadding + 2048 + json.size() + png.size());
  out += "<!DOCTYPE html>" + crlf + "<html>" + crlf + "<head>" + crlf + "<meta charset=\"gbk\">" +
         crlf;
  out += "<title>" + document.title + "</title>" + crlf + "</head>" + crlf + "<body>" + crlf;
  // Pads the page by viewPadding bytes inside an HTML comment, outside the script.
  if (document.viewPadding > 0)
    out += "<!-- " + std::string(document.viewPadding, 'x') + " -->" + crlf;
  out += "<script type=\"text/javascript\">" + crlf + "var WkInfo = WkInfo || {};" + crlf;
  out += "WkInfo.DocInfo = {" + crlf;
  out += "\t'docId': '" + document.id + "'," + crlf;
  out += "\t'title': '" + document.title + "'," + crlf;
  out += "\t'docType': '" + document.docType + "'," + crlf;
  out += "\t'totalPageNum': '" + total + "'," + crlf;
  out += "\t'firstPage': '" + std::to_string(firstPage) + "'" + crlf + "};" + crlf;
  out += "WkInfo.htmlUrls = {" + crlf;
  // The closing quote, comma and CRLF after the png list form the right marker that ends the
  // picture list.
  out += "\t'urls': '{\\x22ttf\\x22:[],\\x22json\\x22:[" + json + "],\\x22png\\x22:[" + png +
         "]}'," + crlf;
  // With emptyLists the lists stay empty while this count still reports the size of the range.
  out += "\t'count': '" + std::to_string(last >= firstPage ? last - firstPage + 1 : 0) + "'" +
         crlf + "};" + crlf;
  if (document.docType == "txt") {
    std::string escaped;
    for (char c : document.textDocumentAddress)
      escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    out += "var getTokens = function(){\n\t\t\t\t\treturn '" + escaped + "';\n};" + crlf;
  }
  out += "</script>" + crlf + "</body>" + crlf + "</html>" + crlf;
  return out;
}

}  // namespace tessaly::sim
