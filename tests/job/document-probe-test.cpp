/*
 * Tests the document probe against the document-service simulator. For each document it checks the
 * kind the probe returns, the id, title and page-address list it leaves in the job state, and the
 * view requests it sent. Every fixture exports the simulator's environment, reloads web settings
 * and clears the recorded requests before a test, so each request counted belongs to that test.
 * Parameter tables cover page counts around the 50-page batch boundary, typed addresses, odd
 * counts and view faults. Single tests cover concurrent batch fetching, lost batch pages, text
 * documents, pictures, cancel and stop, and the batch-count and address helpers.
 */
#include "analysis/document-probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/service-host.h"
#include "doc-service.h"
#include "job/run-job.h"
#include "pagetext/page-decode.h"
#include "pagetext/page-layout.h"
#include "platform/codepage.h"
#include "shared-service.h"
#include "web/cancel-token.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using sim::DocService;
using sim::SimDocument;

using testing::Service;

// The view pages as they arrived, then the batch pages by their first page:
// those are asked for at once, so they arrive in the order the threads send them.
std::vector<std::string> ViewRequests() {
  // Every /view/ request keeps its arrival place except plain-http batch pages, which are set
  // aside with their page number so the comparison does not hang on thread timing; an https
  // request carrying a batch query, as a typed address, keeps its arrival place.
  std::vector<std::string> seen;
  std::vector<std::pair<long, std::string>> batches;
  for (const auto& request : Service().Requests()) {
    if (request.Path().rfind("/view/", 0) != 0) continue;
    std::string line = (request.tls ? "https " : "http ") + request.target;
    // The prefix "from=search&pn=" is 15 characters long, so for pn=101 the sort key is 101.
    if (!request.tls && request.Query().rfind("from=search&pn=", 0) == 0)
      batches.emplace_back(std::stol(request.Query().substr(15)), std::move(line));
    else
      seen.push_back(std::move(line));
  }
  // Pairs sort by page number first, numerically, so pn=51 comes before pn=101 where the strings
  // alone would put 101 first.
  std::sort(batches.begin(), batches.end());
  for (auto& batch : batches) seen.push_back(std::move(batch.second));
  return seen;
}

std::size_t RequestsUnder(const std::string& prefix) {
  std::size_t count = 0;
  // The comparison yields a bool, adding 1 for each path that starts with the prefix and 0 for the
  // rest.
  for (const auto& request : Service().Requests()) count += request.Path().rfind(prefix, 0) == 0;
  return count;
}

SimDocument Paged(const std::string& id, int pages) { return sim::GeneratedDocument(id, pages); }

// The document is taken by value, so the change lands on a copy and the generated document passed
// in is left as it was; a table row can build a variant in one expression.
SimDocument With(SimDocument document, const std::function<void(SimDocument&)>& change) {
  change(document);
  return document;
}

struct ProbeCase {
  const char* name;
  SimDocument document;
  std::string address;  // typed; "" for the document's https view address
  ProbeKind kind;
  std::size_t pages;  // entries of PageAddressList
  // The expected result of ViewRequests(): arrival order, then the http batch pages by page
  // number.
  std::vector<std::string> viewRequests;
};

// A fresh job and window per case, with the simulator's settings in force.
template <typename Case>
class SimulatorProbeTest : public ::testing::TestWithParam<Case> {
 protected:
  // The export comes before the settings reload so the reload can read what was exported; clearing
  // the requests last drops those of earlier tests on the same shared service.
  void SetUp() override {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
    Service().ClearRequests();
  }
  JobState state;
  JobEvents events;
  // Members are built in declaration order, so state and events exist before ctx is bound to them;
  // moving ctx above them would bind it to objects not yet built.
  JobContext ctx{state, events};
};

class DocumentProbeTest : public SimulatorProbeTest<ProbeCase> {};

TEST_P(DocumentProbeTest, KindListsAndRequests) {
  const ProbeCase& c = GetParam();
  Service().AddDocument(c.document);
  const std::string address =
      c.address.empty() ? DocService::ViewAddress(c.document.id) : c.address;
  // A stale entry shows the probe replaces the list instead of appending: a case expecting 0 pages
  // would fail if the entry survived.
  state.PageAddressList = {"left from an earlier job"};
  const ProbeKind kind = ProbeDocument(ctx, address);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(state.docId, c.document.id);
  EXPECT_EQ(state.title, c.document.title);
  ASSERT_EQ(state.PageAddressList.size(), c.pages);
  // Content addresses number pages from 1, so entry i is page i + 1.
  for (std::size_t i = 0; i < c.pages; ++i) {
    ASSERT_EQ(state.PageAddressList[i],
              DocService::ContentAddress(c.document, static_cast<int>(i) + 1))
        << i;
  }
  EXPECT_EQ(ViewRequests(), c.viewRequests);
  EXPECT_EQ(RequestsUnder("/sim/"), 0u)
      << "the probe fetches no content and, without images, no picture";
}

// Traced from the rows: the view page lists pages 1 to 50 and each http batch page 50 more from
// pn=51, 101 and so on, so 120 pages cost pn=51 and pn=101, 100 pages only pn=51, 50 pages none. A
// typed pn=51 address is fetched first, then the canonical https page; written PN it is not taken
// as a batch address and no canonical fetch follows. Counts of -5 or abc add no batch request. A
// DOC type fails; ppt gives a slide document with no page list.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentProbeTest,
    ::testing::Values(
        ProbeCase{"Paged120",
                  Paged("p120", 120),
                  "",
                  ProbeKind::PagedDocument,
                  120,
                  {"https /view/p120.html", "http /view/p120.html?from=search&pn=51",
                   "http /view/p120.html?from=search&pn=101"}},
        // The later batch typed by the user costs the canonical page over https.
        ProbeCase{"TypedBatchAddress",
                  Paged("p120b", 120),
                  "https://wenku.baidu.com/view/p120b.html?from=search&pn=51",
                  ProbeKind::PagedDocument,
                  120,
                  {"https /view/p120b.html?from=search&pn=51", "https /view/p120b.html",
                   "http /view/p120b.html?from=search&pn=51",
                   "http /view/p120b.html?from=search&pn=101"}},
        ProbeCase{
            "TypedBatchKeyInCapitals",
            Paged("p120c", 120),
            "https://wenku.baidu.com/view/p120c.html?from=search&PN=51",
            ProbeKind::PagedDocument,
            120,
            {"https /view/p120c.html?from=search&PN=51", "http /view/p120c.html?from=search&pn=51",
             "http /view/p120c.html?from=search&pn=101"}},
        ProbeCase{"AddressWithoutScheme",
                  Paged("p3", 3),
                  "wenku.baidu.com/view/p3.html",
                  ProbeKind::PagedDocument,
                  3,
                  {"http /view/p3.html"}},
        ProbeCase{"Exactly50",
                  Paged("p50", 50),
                  "",
                  ProbeKind::PagedDocument,
                  50,
                  {"https /view/p50.html"}},
        ProbeCase{"Exactly100",
                  Paged("p100", 100),
                  "",
                  ProbeKind::PagedDocument,
                  100,
                  {"https /view/p100.html", "http /view/p100.html?from=search&pn=51"}},
        ProbeCase{"TypeInCapitals",
                  With(Paged("pDOC", 3), [](SimDocument& d) { d.docType = "DOC"; }),
                  "",
                  ProbeKind::Failed,
                  0,
                  {"https /view/pDOC.html"}},
        ProbeCase{"SlideDocument",
                  With(Paged("s1", 60), [](SimDocument& d) { d.docType = "ppt"; }),
                  "",
                  ProbeKind::SlideDocument,
                  0,
                  {"https /view/s1.html"}},
        ProbeCase{"NegativePageCount",
                  With(Paged("n5", 3), [](SimDocument& d) { d.totalPageNum = "-5"; }),
                  "",
                  ProbeKind::PagedDocument,
                  3,
                  {"https /view/n5.html"}},
        ProbeCase{"PageCountNotANumber",
                  With(Paged("abc", 3), [](SimDocument& d) { d.totalPageNum = "abc"; }),
                  "",
                  ProbeKind::PagedDocument,
                  3,
                  {"https /view/abc.html"}},
        ProbeCase{"EmptyLists",
                  With(Paged("e0", 3), [](SimDocument& d) { d.emptyLists = true; }),
                  "",
                  ProbeKind::PagedDocument,
                  0,
                  {"https /view/e0.html"}},
        ProbeCase{"ViewPageOf20MiB",
                  With(Paged("big", 4), [](SimDocument& d) { d.viewPadding = 20u << 20; }),
                  "",
                  ProbeKind::PagedDocument,
                  4,
                  {"https /view/big.html"}},
        ProbeCase{"TitleOf5000Bytes",
                  With(Paged("t5k", 2),
                       [](SimDocument& d) {
                         // The title is rebuilt: 2500 two-byte characters make 5000 bytes, and the
                         // probe must hand all of them back.
                         d.title.clear();
                         for (int i = 0; i < 2500; ++i) d.title += "\xD6\xD0";  // 中
                       }),
                  "",
                  ProbeKind::PagedDocument,
                  2,
                  {"https /view/t5k.html"}}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  sim::Fault fault;
};

class ViewFaultTest : public SimulatorProbeTest<FailureCase> {};

TEST_P(ViewFaultTest, FailedAndEmpty) {
  // Ids such as fNotFound keep each row's document apart in the shared service.
  SimDocument document = Paged(std::string("f") + GetParam().name, 3);
  document.viewFault = GetParam().fault;
  Service().AddDocument(document);
  // Stale values show a failed probe clears the id and title rather than leaving the earlier ones.
  state.docId = "old id";
  state.title = "old title";
  EXPECT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::Failed);
  EXPECT_EQ(state.docId, "");
  EXPECT_EQ(state.title, "");
  EXPECT_TRUE(state.PageAddressList.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ViewFaultTest,
                         ::testing::Values(FailureCase{"NotFound", sim::Fault::kNotFound},
                                           FailureCase{"Close", sim::Fault::kClose},
                                           FailureCase{"EmptyBody", sim::Fault::kEmptyBody}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// The same per-test setup as SimulatorProbeTest, for tests without a parameter table.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
    Service().ClearRequests();
  }
  JobState state;
  JobEvents events;
  JobContext ctx{state, events};
};

TEST_F(ProbeTest, UnreachableHostFails) {
  state.docId = "old";
  // Port 1 on loopback: nothing listens there.
  EXPECT_EQ(ProbeDocument(ctx, "http://127.0.0.1:1/view/x.html"), ProbeKind::Failed);
  EXPECT_EQ(state.docId, "");
  // The address is not the simulator's, so the simulator records no request at all.
  EXPECT_EQ(Service().Requests().size(), 0u);
}

TEST_F(ProbeTest, BatchPagesAnsweredInReverseOrderKeepThePageOrder) {
  using namespace std::chrono_literals;
  // 220 pages need four batch pages, pn=51, 101, 151 and 201; delays from 900 ms down to 0 make
  // them answer in reverse, so the list must be placed by page number, not by arrival.
  SimDocument document = Paged("reversed", 220);
  document.batchDelays = {900ms, 600ms, 300ms, 0ms};
  Service().AddDocument(document);
  // Four threads, one per batch page, so all four can be in flight together.
  state.threadCount = 4;
  ASSERT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::PagedDocument);
  ASSERT_EQ(state.PageAddressList.size(), 220u);
  for (std::size_t i = 0; i < 220; ++i)
    ASSERT_EQ(state.PageAddressList[i],
              DocService::ContentAddress(document, static_cast<int>(i) + 1))
        << i;
  // Asked for at once, each on a connection of its own.
  std::set<std::size_t> connections;
  for (const auto& request : Service().Requests())
    if (request.Query().rfind("from=search&pn=", 0) == 0) connections.insert(request.connection);
  EXPECT_EQ(connections.size(), 4u);
}

// The count is the server's word; the first batch page that lists nothing is
// the document's end, and no page is missing.
TEST_F(ProbeTest, HugePageCountEndsAtTheFirstEmptyBatchPage) {
  SimDocument document = Paged("huge", 3);
  // The count claims vastly more pages than the three the document has; BatchPageCount would allow
  // 1999 batch pages for it.
  document.totalPageNum = "1000000000000";
  Service().AddDocument(document);
  EXPECT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::PagedDocument);
  EXPECT_EQ(state.PageAddressList.size(), 3u);
  // No unfetched pages: the pages the count claimed beyond the real end are not recorded as lost.
  EXPECT_TRUE(state.result.unfetchedPages.Empty());
  EXPECT_EQ(ViewRequests(), (std::vector<std::string>{"https /view/huge.html",
                                                      "http /view/huge.html?from=search&pn=51"}));
}

// On twenty threads at once, some fetch past the end before it is known; what
// they bring is not taken.
TEST_F(ProbeTest, AnInflatedCountCostsAFewBatchPagesAtMost) {
  SimDocument document = Paged("inflated", 120);
  document.totalPageNum = "1000000000000";
  Service().AddDocument(document);
  state.threadCount = 20;
  EXPECT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::PagedDocument);
  ASSERT_EQ(state.PageAddressList.size(), 120u);
  EXPECT_EQ(state.PageAddressList.back(), DocService::ContentAddress(document, 120));
  EXPECT_TRUE(state.result.unfetchedPages.Empty());
  // The bound: one view page, three batch pages up to and including the first empty one (pn=51,
  // 101, 151), and at most one more per thread already started before the end was known.
  EXPECT_LE(ViewRequests().size(), 1u + 3u + 20u);
}

// Past the old cap of 10,000: every page is listed and the last one reads.
TEST_F(ProbeTest, TwelveThousandPagesAreAllListed) {
  state.threadCount = 20;
  // gen12000 is not added here; the service already holds it, as the Document() lookup below
  // relies on.
  ASSERT_EQ(ProbeDocument(ctx, DocService::ViewAddress("gen12000")), ProbeKind::PagedDocument);
  ASSERT_EQ(state.PageAddressList.size(), 12000u);
  const SimDocument document = *Service().Document("gen12000");
  EXPECT_EQ(state.PageAddressList.back(), DocService::ContentAddress(document, 12000));
  EXPECT_TRUE(state.result.unfetchedPages.Empty());
  // 240 view requests: the view page plus BatchPageCount(12000), which is 239 batch pages.
  EXPECT_EQ(ViewRequests().size(), 240u);

  // The last listed address is fetched and laid out, showing it leads to page 12000's own content
  // and not only that the list has 12000 entries.
  const PageFetch last = FetchPageContent(state.PageAddressList.back(), PageFetchPolicy{});
  ASSERT_TRUE(last.answered);
  EXPECT_EQ(PageFileText(LayoutPageItems(last.body), {true, false}),
            sim::GeneratedPageFile("gen12000", 12000, false));
}

// A batch page that cannot be read keeps its pages' places: they have no
// address, and the pages after them keep their numbers.
TEST_F(ProbeTest, ABatchPageThatFailsLeavesItsPagesWithoutAnAddress) {
  SimDocument document = Paged("lostbatch", 130);
  Service().AddDocument(document);
  // This route takes over the view path: pn=51 answers 500, pn=101 serves the listing from page
  // 101, and every other request, the first view page among them, the listing from page 1.
  Service().Server().Route("/view/lostbatch.html", [](const sim::RecordedRequest& request) {
    if (request.Query().find("pn=51") != std::string::npos)
      return sim::ScriptedReply::Status(500, "no");
    return sim::ScriptedReply::Ok(
        DocService::ViewPage(*Service().Document("lostbatch"),
                             request.Query().find("pn=101") != std::string::npos ? 101 : 1),
        "text/html; charset=gbk");
  });
  ASSERT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::PagedDocument);
  ASSERT_EQ(state.PageAddressList.size(), 130u);
  for (std::size_t i = 0; i < 130; ++i) {
    // Indices 50 to 99 are pages 51 to 100, those the failed pn=51 batch would list; they hold
    // empty strings while the list keeps all 130 places.
    const bool lost = i >= 50 && i < 100;
    EXPECT_EQ(state.PageAddressList[i],
              lost ? std::string() : DocService::ContentAddress(document, static_cast<int>(i) + 1))
        << i;
  }
}

TEST_F(ProbeTest, TextDocumentAddressUnescaped) {
  SimDocument document;
  document.id = "txt1";
  document.title = Utf8ToGbk("报告");
  document.docType = "txt";
  // The backslash in the address must reach state.textDocumentAddress unchanged.
  document.textDocumentAddress = "http://127.0.0.1:9/files/a\\b/x.txt";
  Service().AddDocument(document);
  // The stale page entry must be cleared, since a text document has no page list.
  state.PageAddressList = {"stale"};
  EXPECT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::TextDocument);
  EXPECT_EQ(state.textDocumentAddress, "http://127.0.0.1:9/files/a\\b/x.txt");
  EXPECT_EQ(state.title, document.title);
  EXPECT_TRUE(state.PageAddressList.empty());
}

TEST_F(ProbeTest, TextAddressKeptUnlessTextDocument) {
  // A paged probe must leave the text address from an earlier job untouched.
  state.textDocumentAddress = "kept";
  Service().AddDocument(Paged("keep", 1));
  ProbeDocument(ctx, DocService::ViewAddress("keep"));
  EXPECT_EQ(state.textDocumentAddress, "kept");
}

TEST_F(ProbeTest, PicturesOverThresholdWithLengthOnly) {
  SimDocument document = Paged("img", 5);
  // Traced per page: 1000 is not over the threshold, 1001 and 4000 are, page 3's 1500 comes
  // without Content-Length and is dropped, 0 is dropped; pages 2 and 5 remain.
  const std::vector<std::size_t> sizes = {1000, 1001, 1500, 0, 4000};
  for (std::size_t i = 0; i < sizes.size(); ++i) document.pages[i].imageBytes = sizes[i];
  document.pages[2].imageContentLength = false;
  Service().AddDocument(document);
  state.extractImages = true;
  state.ImageAddressList = {"old"};
  EXPECT_EQ(ProbeDocument(ctx, DocService::ViewAddress(document.id)), ProbeKind::PagedDocument);
  EXPECT_EQ(state.ImageAddressList, (TextList{DocService::ImageAddress(document, 2),
                                              DocService::ImageAddress(document, 5)}));
  EXPECT_EQ(RequestsUnder("/sim/image/"), 4u) << "one size request per listed picture";
}

TEST_F(ProbeTest, PicturesOfBatchPagesAppended) {
  SimDocument document = Paged("img60", 60);
  for (auto& page : document.pages) page.imageBytes = 0;
  // Page 10 is listed by the view page and page 55 by the pn=51 batch page; the expected list
  // keeps page order.
  document.pages[9].imageBytes = 2000;
  document.pages[54].imageBytes = 2000;
  Service().AddDocument(document);
  state.extractImages = true;
  ProbeDocument(ctx, DocService::ViewAddress(document.id));
  EXPECT_EQ(state.ImageAddressList, (TextList{DocService::ImageAddress(document, 10),
                                              DocService::ImageAddress(document, 55)}));
}

TEST_F(ProbeTest, WithoutImagesThePictureListIsLeftAlone) {
  Service().AddDocument(Paged("noimg", 3));
  // The stale entry must survive when extractImages is off.
  state.ImageAddressList = {"old"};
  ProbeDocument(ctx, DocService::ViewAddress("noimg"));
  EXPECT_EQ(state.ImageAddressList, (TextList{"old"}));
  EXPECT_EQ(RequestsUnder("/sim/image/"), 0u);
}

TEST_F(ProbeTest, StalledViewPageEndsOnCancel) {
  SimDocument document = Paged("stall", 3);
  document.viewFault = sim::Fault::kStall;
  Service().AddDocument(document);
  auto token = MakeCancelToken();
  // Installing the token makes it the one the probe's fetches watch; the stopper cancels it after
  // 300 ms, while the stalled view page is still being waited on.
  ScopedCancelToken installed(token);
  std::thread stopper([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const ProbeKind kind = ProbeDocument(ctx, DocService::ViewAddress(document.id));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stopper.join();
  EXPECT_EQ(kind, ProbeKind::Failed);
  // Under two seconds shows the cancel ended the wait, not the stall running its course.
  EXPECT_LT(seconds, 2.0);
}

TEST_F(ProbeTest, StopEndsBatchFetching) {
  SimDocument document = Paged("stop", 500);
  // 100 ms per answer makes the ten view pages (1 plus BatchPageCount(500), 9) take long enough
  // for the stop at 350 ms to land midway.
  document.latency = std::chrono::milliseconds(100);
  Service().AddDocument(document);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    state.stopRequested = true;
  });
  ProbeDocument(ctx, DocService::ViewAddress(document.id));
  stopper.join();
  EXPECT_LT(ViewRequests().size(), 6u) << "a 500-page document has 10 view pages";
}

struct BatchCase {
  std::int64_t total;
  std::int64_t count;
};

class BatchCountTest : public ::testing::TestWithParam<BatchCase> {};

// Worked: 50 pages fit the view page, 0 batches; 51 and 100 need 1; 150 needs 2 and 151 needs 3;
// 12000 needs 239; 1e12 gives 1999, so the count is bounded; negative totals give 0.
TEST_P(BatchCountTest, Count) { EXPECT_EQ(BatchPageCount(GetParam().total), GetParam().count); }

INSTANTIATE_TEST_SUITE_P(Totals, BatchCountTest,
                         ::testing::Values(BatchCase{-5, 0}, BatchCase{0, 0}, BatchCase{50, 0},
                                           BatchCase{51, 1}, BatchCase{100, 1}, BatchCase{101, 2},
                                           BatchCase{150, 2}, BatchCase{151, 3},
                                           BatchCase{12000, 239}, BatchCase{1000000000000, 1999}));

TEST(ProbeAddresses, BatchAndCanonical) {
  // Batch addresses use http with the page number as pn; the canonical view address uses https
  // with no query, the schemes the request checks above expect.
  EXPECT_EQ(BatchPageAddress("ab", 101),
            "http://" + ServiceHost() + "/view/ab.html?from=search&pn=101");
  EXPECT_EQ(CanonicalViewAddress("ab"), "https://" + ServiceHost() + "/view/ab.html");
}

}  // namespace
}  // namespace tessaly
