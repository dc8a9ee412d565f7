#include "analysis/document-probe.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "analysis/page-list.h"
#include "analysis/service-host.h"
#include "platform/codepage.h"
#include "web/cancel-token.h"
#include "web/paced-threads.h"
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

std::size_t ThreadsFor(const ProbeOptions& options, std::size_t count) {
  return std::min(count, static_cast<std::size_t>(std::max(options.probeThreads, 1)));
}

}  // namespace

TextList KeepLargePictures(const TextList& candidates, const ProbeOptions& options) {
  TextList pictures;
  enum class Size : unsigned char { kUnasked, kLarge, kSmall };
  const std::size_t count = candidates.size();
  // Each entry is written by one thread and read after every thread has ended.
  std::vector<Size> sizes(count, Size::kUnasked);
  std::atomic<std::size_t> next{0};
  const auto left = [&] { return next.load() < count && !Stopping(options); };
  RunPacedThreads(ThreadsFor(options, count), left, [&](std::size_t) {
    ContentLengthProbe sizeOf;
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count || Stopping(options)) return;
      sizes[i] = sizeOf.Probe(candidates[i]) > kMinPictureBytes ? Size::kLarge : Size::kSmall;
    }
  });
  for (std::size_t i = 0; i < count && sizes[i] != Size::kUnasked; ++i)
    if (sizes[i] == Size::kLarge) pictures.push_back(candidates[i]);
  return pictures;
}

namespace {

// The view page with its header block, for the reason of a failure.
Text ViewPageRequest(const Text& address, Text& headers, PageConnection& connection) {
  PageResponse response = WebPageRequest({.address = address, .connection = &connection});
  headers = std::move(response.rawHeaders);
  return std::move(response.body);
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

std::int64_t BatchPageCount(std::int64_t totalPageNum, std::int64_t maxPages) {
  totalPageNum = std::min(totalPageNum, maxPages);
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
                          const ProbeOptions& options, DocumentInfo& info,
                          PageConnection* connection) {
  PageConnection own;
  if (!connection) connection = &own;
  const std::int64_t maxPages = std::max<std::int64_t>(options.maxPages, 0);
  info.pageAddresses = ReadContentList(page);
  if (static_cast<std::int64_t>(info.pageAddresses.size()) > maxPages)
    info.pageAddresses.resize(static_cast<std::size_t>(maxPages));
  // Every view page's pictures are asked for together, so that the threads
  // are not held back by the batch pages' turns.
  TextList candidates;
  if (options.wantImages) candidates = ReadPictureList(page);
  // The batch pages are asked for on up to probeThreads threads at once, the
  // first on the view page's connection and each other on one of its own, so
  // the host sees no more connections than threads; read in their order.
  const auto count = static_cast<std::size_t>(BatchPageCount(totalPageNum, maxPages));
  std::vector<Text> batches(count);
  // Each entry is written by one thread and read after every thread has ended.
  std::vector<char> fetched(count, 0);
  std::atomic<std::size_t> next{0};
  // The first batch page found listing nothing: the document ends before it,
  // so a count far above the real one costs a few fetches, not all of them.
  std::atomic<std::size_t> end{count};
  const auto left = [&] { return next.load() < end.load() && !Stopping(options); };
  RunPacedThreads(ThreadsFor(options, count), left, [&](std::size_t slot) {
    PageConnection helperConnection;
    PageConnection* mine = slot == 0 ? connection : &helperConnection;
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= end.load() || Stopping(options)) return;
      const auto pn = kPagesPerViewPage * static_cast<std::int64_t>(i + 1) + 1;
      batches[i] =
          WebPageRequest({.address = BatchPageAddress(docId, pn), .connection = mine}).body;
      fetched[i] = 1;
      if (HasContentList(batches[i]) && ReadContentList(batches[i]).empty()) {
        std::size_t seen = end.load();
        while (i < seen && !end.compare_exchange_weak(seen, i)) {
        }
      }
    }
  });
  const std::size_t listed = end.load();
  for (std::size_t i = 0; i < listed; ++i) {
    // Stopped before this batch was asked for: what came before it stands.
    if (!fetched[i]) return;
    const auto first = kPagesPerViewPage * static_cast<std::int64_t>(i + 1) + 1;
    TextList addresses = ReadContentList(batches[i]);
    if (!HasContentList(batches[i])) {
      // Its pages are the document's all the same: they stay in their places
      // without an address, so the pages after them keep their numbers and
      // these are reported as not read.
      const std::int64_t share =
          std::min(kPagesPerViewPage, std::min(totalPageNum, maxPages) - first + 1);
      addresses.assign(static_cast<std::size_t>(std::max<std::int64_t>(share, 0)), Text());
    }
    for (Text& address : addresses) {
      if (static_cast<std::int64_t>(info.pageAddresses.size()) >= maxPages) break;
      info.pageAddresses.push_back(std::move(address));
    }
    if (options.wantImages)
      for (Text& address : ReadPictureList(batches[i])) candidates.push_back(std::move(address));
  }
  if (Stopping(options)) return;
  // Only a document that fills every page up to the bound goes on past it.
  if (totalPageNum > maxPages && static_cast<std::int64_t>(info.pageAddresses.size()) >= maxPages)
    info.unfetchedPages = {maxPages + 1, totalPageNum};
  if (options.picturesUnsized) {
    info.pictureCandidates = std::move(candidates);
  } else {
    // The sizes are asked for on threads of their own: the host sees only those.
    connection->Close();
    info.imageAddresses = KeepLargePictures(candidates, options);
  }
}

DocumentInfo DocumentProbe(const Text& documentAddress, const ProbeOptions& options) {
  DocumentInfo info;
  Text headers;
  // Kept from the view page through the batch pages.
  PageConnection connection;
  Text page = ViewPageRequest(documentAddress, headers, connection);
  info.docId = TextBetween(page, "docId': '", "'");
  if (documentAddress.find("&pn=") != Text::npos)
    page = ViewPageRequest(CanonicalViewAddress(info.docId), headers, connection);
  info.title = TextBetween(page, "title': '", "'");
  const Text docType = TextBetween(page, "docType': '", "'");
  const std::int64_t totalPageNum = TextToInteger(TextBetween(page, "totalPageNum': '", "'"));

  if (docType == "doc") {
    info.kind = ProbeKind::PagedDocument;
    // The batch pages are plain http: a view page's https connection could
    // carry none of them and would only be one more left open beside them.
    const Text viewAddress = documentAddress.find("&pn=") != Text::npos
                                 ? CanonicalViewAddress(info.docId)
                                 : documentAddress;
    if (!StartsWith(viewAddress, "http://", true)) connection.Close();
    HarvestPageAddresses(page, info.docId, totalPageNum, options, info, &connection);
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
