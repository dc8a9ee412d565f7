// Reading a document's view page for its identity and type, and collecting the
// addresses of its page contents and page pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/probe-kind.h"
#include "support/text.h"

namespace tessaly {

class PageConnection;

// Pages listed on one view page.
inline constexpr std::int64_t kPagesPerViewPage = 50;

// Why the probe found nothing it could use, in one line of UTF-8: the web
// failure, an HTTP error status, an empty page, a page without document data,
// or a document type it does not know.
std::string ProbeFailureReason(const Text& page, const Text& headers, const Text& docType,
                               const std::string& webFailure);

struct ProbeOptions {
  // The picture addresses too, each kept when its size passes the threshold.
  bool wantImages = false;
  // Batch pages and picture sizes asked for at once, at most, on threads
  // started kThreadStartPause apart; the kept pictures and their
  // order are those of asking one after another.
  int probeThreads = 1;
  // Asked between fetches; true ends the batch fetching early (as does a
  // cancellation of the calling thread's token).
  std::function<bool()> stopping;
  // With wantImages: every picture address is returned in pictureCandidates
  // and no size is asked for, so that the caller can ask while it goes on.
  bool picturesUnsized = false;
  // kMaxPageCount; lowered only by tests.
  std::int64_t maxPages = kMaxPageCount;
};

// What the view page says of the document.
struct DocumentInfo {
  ProbeKind kind = ProbeKind::Failed;
  Text docId;
  Text title;
  Text textDocumentAddress;  // kind TextDocument
  // Kind PagedDocument, in page order; "" for a page whose batch view page
  // could not be read.
  TextList pageAddresses;
  // Pages the document says it has past maxPages, never asked for.
  PageSpan unfetchedPages;
  TextList imageAddresses;     // kind PagedDocument, with wantImages
  TextList pictureCandidates;  // instead, with picturesUnsized
  std::string failureReason;   // kind Failed: ProbeFailureReason
};

// Fetches the address as typed (and the canonical view page for a typed batch
// address), reads the document's identity and type, and for a paged document
// harvests its page and picture addresses.
DocumentInfo DocumentProbe(const Text& documentAddress, const ProbeOptions& options);

// The lists of the first view page, then of every batch page after it up to
// maxPages, the batch pages on `connection` when one is given. A batch page
// that lists no page at all ends the document, whatever its count said.
void HarvestPageAddresses(const Text& page, const Text& docId, std::int64_t totalPageNum,
                          const ProbeOptions& options, DocumentInfo& info,
                          PageConnection* connection = nullptr);

// The candidates whose announced size passes the threshold, in list order.
// Sizes are asked for on up to probeThreads threads at once; after a stop only
// the candidates before the first one left unasked count, as when asking in
// turn.
TextList KeepLargePictures(const TextList& candidates, const ProbeOptions& options);

// How many batch pages follow the first view page for that page count, of
// which at most maxPages are asked for.
std::int64_t BatchPageCount(std::int64_t totalPageNum, std::int64_t maxPages = kMaxPageCount);

// "http://" + host + "/view/" + docId + ".html?from=search&pn=" + pn.
Text BatchPageAddress(const Text& docId, std::int64_t pn);
// "https://" + host + "/view/" + docId + ".html".
Text CanonicalViewAddress(const Text& docId);

}  // namespace tessaly
