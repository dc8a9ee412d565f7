#include "analysis/document-probe.h"

#include <algorithm>

#include "analysis/page-list.h"
#include "analysis/service-host.h"
#include "platform/codepage.h"
#include "web/cancel-token.h"
#include "web/remote-content-length.h"
#include "web/web-failure.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

constexpr std::int64_t kMinPictureBytes = 1000;

// "var getTokens = function(){", LF, five tabs, "return '".
constexpr std::string_view kTokensLeft = "var getTokens = function(){\n\t\t\t\t\treturn '";

bool Stopping(const ProbeOptions& options) {
  return (options.stopping && options.stopping()) || CurrentThreadCancelled();
}

void AppendPictures(const ProbeOptions& options, std::string_view page, TextList& pictures) {
  for (const Text& address : ReadPictureList(page)) {
    if (Stopping(options)) return;
    if (RemoteContentLength(address) > kMinPictureBytes) pictures.push_back(address);
  }
}

// The view page with its header block, for the reason of a failure.
Text ViewPageRequest(const Text& address, Text& headers) {
  headers.clear();
  return WebPageRequest(address, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, {},
                        &headers);
}

}  // namespace

std::string ProbeFailureReason(const Text& page, const Text& headers, const Text& docType,
                               const std::string& webFailure) {
  if (!webFailure.empty()) return webFailure;
  // "HTTP/1.1 404 Not Found"
  const std::size_t space = headers.find(' ');
  const std::int64_t status = space == Text::npos ? 0 : TextToInteger(headers.substr(space + 1));
  if (status >= 400) return "HTTP status " + std::to_string(status);
  if (page.empty()) return "the view page was empty";
  if (docType.empty()) return "no document data in the page";
  return "unknown document type \"" + GbkToUtf8(docType) + "\"";
}

std::int64_t BatchPageCount(std::int64_t totalPageNum) {
  totalPageNum = std::min(totalPageNum, kMaxTotalPageNum);
  if (totalPageNum <= kPagesPerViewPage) return 0;
  std::int64_t count = totalPageNum / kPagesPerViewPage;
  if (totalPageNum % kPagesPerViewPage == 0) --count;
  return count;
}

Text BatchPageAddress(const Text& docId, std::int64_t pn) {
  return "http://" + ServiceHost() + "/view/" + docId + ".html?from=search&pn=" + IntegerToText(pn);
}

Text CanonicalViewAddress(const Text& docId) {
  return "https://" + ServiceHost() + "/view/" + docId + ".html";
}

void HarvestPageAddresses(const Text& page, const Text& docId, std::int64_t totalPageNum,
                          const ProbeOptions& options, DocumentInfo& info) {
  info.pageAddresses = ReadContentList(page);
  if (options.wantImages) AppendPictures(options, page, info.imageAddresses);
  const std::int64_t count = BatchPageCount(totalPageNum);
  for (std::int64_t i = 1; i <= count; ++i) {
    if (Stopping(options)) return;
    const Text batch = WebPageRequest(BatchPageAddress(docId, kPagesPerViewPage * i + 1));
    for (Text& address : ReadContentList(batch)) info.pageAddresses.push_back(std::move(address));
    if (options.wantImages) AppendPictures(options, batch, info.imageAddresses);
  }
}

DocumentInfo DocumentProbe(const Text& documentAddress, const ProbeOptions& options) {
  DocumentInfo info;
  Text headers;
  Text page = ViewPageRequest(documentAddress, headers);
  info.docId = TextBetween(page, "docId': '", "'");
  if (documentAddress.find("&pn=") != Text::npos)
    page = ViewPageRequest(CanonicalViewAddress(info.docId), headers);
  info.title = TextBetween(page, "title': '", "'");
  const Text docType = TextBetween(page, "docType': '", "'");
  const std::int64_t totalPageNum = TextToInteger(TextBetween(page, "totalPageNum': '", "'"));

  if (docType == "doc") {
    info.kind = ProbeKind::PagedDocument;
    HarvestPageAddresses(page, info.docId, totalPageNum, options, info);
  } else if (docType == "txt") {
    info.kind = ProbeKind::TextDocument;
    info.textDocumentAddress = ReplaceText(TextBetween(page, kTokensLeft, "'"), "\\/", "/");
  } else if (docType == "ppt") {
    info.kind = ProbeKind::SlideDocument;
  } else {
    info.failureReason = ProbeFailureReason(page, headers, docType, LastWebFailure());
  }
  return info;
}

}  // namespace tessaly
