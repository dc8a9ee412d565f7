/*
 * Checks DecodePage, which fetches one page's content from the simulated document service, writes
 * its text to that page's file and advances the job's progress. PageDecodeFixture points the
 * service at the test environment, clears the request record, makes a private page folder and
 * removes page files 1 to 8 afterwards. Serve must run before DecodePage so that the job's address
 * list and page count match the served document. The parameterized cases compare the file bytes,
 * the outcome, the request count and the failed-page list for each kind of page. The single tests
 * cover the timing of abandoned attempts, progress events, stale files, a missing folder, an
 * out-of-range page and the sample document.
 */
#include "job/page-work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "doc-service.h"
#include "event-log.h"
#include "platform/codepage.h"
#include "shared-service.h"
#include "support/file-system.h"
#include "support/progress-math.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using sim::DocService;
using sim::Fault;
using sim::SimDocument;
using sim::SimItem;
using sim::SimPage;

using testing::Service;

// Counts recorded requests whose path matches exactly, adding each comparison's bool as 0 or 1;
// the fixture clears the record, so counts cover only the current test.
std::size_t RequestsFor(const std::string& path) {
  std::size_t count = 0;
  for (const auto& request : Service().Requests()) count += request.Path() == path;
  return count;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class PageDecodeFixture {
 protected:
  // The environment export and the settings reload come before the request record is cleared, so
  // any requests they cause are not counted by the test.
  PageDecodeFixture() {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
    Service().ClearRequests();
    state.pageFolder = MakePrivateTempDirectory("page-decode-test-");
  }
  ~PageDecodeFixture() {
    // Eight is the largest page count any test here serves, so every page file a test can leave is
    // deleted before its folder is removed.
    for (std::int32_t page = 1; page <= 8; ++page) DeleteFile(PageFilePath(state, page));
    RemoveDirectory(state.pageFolder);
  }

  // Serves `pages` as a document and points the job's list at it.
  void Serve(const std::string& id, std::vector<SimPage> pages,
             const std::string& scheme = "https") {
    SimDocument document;
    document.id = id;
    document.contentScheme = scheme;
    document.pages = std::move(pages);
    // The list is rebuilt, so each call replaces the pages an earlier Serve pointed at; entry n-1
    // holds the address of page n.
    state.PageAddressList.clear();
    for (int page = 1; page <= static_cast<int>(document.pages.size()); ++page) {
      state.PageAddressList.push_back(DocService::ContentAddress(document, page));
    }
    state.pageCount = static_cast<std::int32_t>(document.pages.size());
    Service().AddDocument(std::move(document));
  }

  Bytes PageFile(std::int32_t page) { return ReadWholeFile(PageFilePath(state, page)); }

  JobState state;
  testing::EventLog events;
  JobContext ctx{state, events};
};

SimPage Items(std::vector<SimItem> items) {
  SimPage page;
  page.items = std::move(items);
  return page;
}

SimPage Faulty(Fault fault) {
  SimPage page = sim::PageFromLines({"x"}, true);
  page.fault = fault;
  return page;
}

// Item field whose item ends its line; C in the three-item rows carries it, and the expected file
// ends with C's CRLF.
const std::string kEnter = "{\"_enter\":1}";
// Long enough for a sanitizer build's TLS handshake; short where nothing comes.
constexpr PageFetchPolicy kQuick{3, 4.0};
// kShort gives three attempts of 0.3 s, which is why the stall rows expect three requests and a
// page that never answers costs about 0.9 s.
constexpr PageFetchPolicy kShort{3, 0.3};

// One row holds the served page, the two line settings, the expected page file bytes, the outcome,
// the number of requests for that page and the fetch policy.
struct DecodeCase {
  const char* name;
  SimPage page;
  bool deleteBlankLines;
  bool trimLines;
  std::string file;
  PageOutcome outcome;
  std::size_t requests;
  PageFetchPolicy policy = kQuick;
  // Attempts too short for a TLS handshake on a loaded machine go over http,
  // so each one reaches the server.
  const char* scheme = "https";
};

class PageDecodeTest : public PageDecodeFixture, public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PageDecodeTest, FileOutcomeAndRequests) {
  const DecodeCase& c = GetParam();
  const std::string id = std::string("dec") + c.name;
  Serve(id, {c.page}, c.scheme);
  state.deleteBlankLines = c.deleteBlankLines;
  state.trimLines = c.trimLines;
  EXPECT_EQ(DecodePage(ctx, 1, c.policy), c.outcome);
  Bytes file;
  ASSERT_TRUE(ReadWholeFile(PageFilePath(state, 1), file))
      << "a page file is written for every page";
  EXPECT_EQ(file, c.file);
  EXPECT_EQ(RequestsFor("/sim/content/" + id + "/1.json"), c.requests);
  // Only kText and kBlank count as success; every other outcome must put page 1 on the failed
  // list.
  const bool failed = c.outcome != PageOutcome::kText && c.outcome != PageOutcome::kBlank;
  EXPECT_EQ(FailedPages(state),
            failed ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
  EXPECT_EQ(state.pagesDone, 1) << "the progress advances for every page";
}

// Failures that still come with an answer (404, an empty body, a cut-off body, no item list) cost
// one request, while stalls and closes use all three attempts. In the three-item rows B and C
// share a line and "A " ends its own, and trimming drops its trailing space. In the Chinese row
// the blank " " line is deleted and the spaced GBK line is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageDecodeTest,
    ::testing::Values(
        DecodeCase{"GeneratedOdd", sim::GeneratedDocument("g", 1).pages[0], true, false,
                   sim::GeneratedPageFile("g", 1, false), PageOutcome::kText, 1},
        DecodeCase{"GeneratedEvenKeepsTrailingSpace", sim::GeneratedDocument("g", 2).pages[1], true,
                   false, sim::GeneratedPageFile("g", 2, false), PageOutcome::kText, 1},
        DecodeCase{"GeneratedEvenTrimmed", sim::GeneratedDocument("g", 2).pages[1], false, true,
                   sim::GeneratedPageFile("g", 2, true), PageOutcome::kText, 1},
        DecodeCase{"ThreeItemExample",
                   Items({{"A ", 100, 20, "{}"}, {"B", 130, 20, "{}"}, {"C", 130, 20, kEnter}}),
                   false, false, "A \r\nBC\r\n", PageOutcome::kText, 1},
        DecodeCase{"ThreeItemExampleTrimmed",
                   Items({{"A ", 100, 20, "{}"}, {"B", 130, 20, "{}"}, {"C", 130, 20, kEnter}}),
                   false, true, "A\r\nBC\r\n", PageOutcome::kText, 1},
        DecodeCase{"ChineseAndBlankLines",
                   Items({{Utf8ToGbk("春天"), 0, 20, kEnter},
                          {" ", 30, 20, kEnter},
                          {Utf8ToGbk("  来了  "), 60, 20, kEnter}}),
                   true, true, Utf8ToGbk("春天\r\n来了\r\n"), PageOutcome::kText, 1},
        DecodeCase{"BlankPage", Items({}), true, false, "", PageOutcome::kBlank, 1},
        DecodeCase{"NotFound", Faulty(Fault::kNotFound), true, false, "", PageOutcome::kHttpError,
                   1},
        DecodeCase{"EmptyBody", Faulty(Fault::kEmptyBody), true, false, "",
                   PageOutcome::kNoItemList, 1},
        DecodeCase{"CutOff", Faulty(Fault::kCutOff), true, false, "", PageOutcome::kNoItemList, 1},
        DecodeCase{"NoItemList", Faulty(Fault::kNoItemList), true, false, "",
                   PageOutcome::kNoItemList, 1},
        DecodeCase{"NeverAnswers", Faulty(Fault::kStall), true, false, "", PageOutcome::kNoAnswer,
                   3, kShort, "http"},
        DecodeCase{"ClosedWithoutAnswer", Faulty(Fault::kClose), true, false, "",
                   PageOutcome::kNoAnswer, 3, kShort, "http"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

class PageDecodeSingle : public PageDecodeFixture, public ::testing::Test {};

TEST_F(PageDecodeSingle, SlowFirstAnswerIsAbandonedAfterTheAttemptTime) {
  // Five seconds an attempt by default; the test waits one and a half.
  EXPECT_EQ(PageFetchPolicy{}.attemptSeconds, 5.0);
  SimPage page = sim::PageFromLines({"late"}, true);
  // Only the first answer is late: 2.1 s exceeds the 1.5 s attempt time, so that attempt is
  // dropped and the second, answered at once, gives the text, which makes two requests and a total
  // just over 1.5 s.
  page.slowAnswers = 1;
  page.slowDelay = std::chrono::milliseconds(2100);
  Serve("slow5", {page});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DecodePage(ctx, 1, PageFetchPolicy{3, 1.5}), PageOutcome::kText);
  const double seconds = SecondsSince(start);
  EXPECT_EQ(PageFile(1), "late\r\n");
  EXPECT_EQ(RequestsFor("/sim/content/slow5/1.json"), 2u);
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 4.5) << "the second attempt follows the abandoned first at once";
}

TEST_F(PageDecodeSingle, StalledAttemptsTakeTheirTimeEach) {
  Serve("stall3", {Faulty(Fault::kStall)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DecodePage(ctx, 1, kShort), PageOutcome::kNoAnswer);
  const double seconds = SecondsSince(start);
  // Three attempts of 0.3 s add up to 0.9 s; the lower bound leaves a little timer slack, and the
  // upper bound shows that no attempt waits far beyond its share.
  EXPECT_GE(seconds, 0.85);
  EXPECT_LT(seconds, 3.0);
}

TEST_F(PageDecodeSingle, ProgressCountsFinishedPagesNotPageNumbers) {
  std::vector<SimPage> pages(8, sim::PageFromLines({"p"}, true));
  Serve("prog8", pages);

  // Page 7 of 8 finishing first gives pagesDone 1, not 7: 1/8 is 12.5 %, rounded up to 13, and
  // after page 2 it is 2/8, or 25 %.
  DecodePage(ctx, 7, kQuick);
  EXPECT_EQ(state.pagesDone, 1);
  EXPECT_EQ(state.progressPercent, 13) << "12.5 rounds up";
  // The page first, with its number and text, then the count of pages done.
  const auto entries = events.Entries();
  ASSERT_EQ(entries.size(), 2u);
  const auto* done = std::get_if<PageDoneEvent>(&entries[0]);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->number, 7);
  EXPECT_EQ(done->text, "p\r\n");
  EXPECT_TRUE(done->read);
  const auto* progress = std::get_if<ProgressEvent>(&entries[1]);
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->phase, JobPhase::Pages);
  EXPECT_EQ(progress->done, 1);
  EXPECT_EQ(progress->total, 8);
  EXPECT_EQ(progress->percent, 13);

  DecodePage(ctx, 2, kQuick);
  const auto progresses = events.Of<ProgressEvent>();
  ASSERT_EQ(progresses.size(), 2u);
  EXPECT_EQ(progresses[1].done, 2);
  EXPECT_EQ(progresses[1].percent, 25);
  EXPECT_EQ(PageFile(7), "p\r\n");
  EXPECT_EQ(PageFile(2), "p\r\n");
  // Page 1 was never decoded, so there is no file for it; only decoded pages write files.
  EXPECT_FALSE(FileExists(PageFilePath(state, 1)));
}

TEST_F(PageDecodeSingle, OlderFileOfThatNameIsEmptied) {
  Serve("blank1", {Items({})});
  // A file from an earlier run is planted first; a blank page must truncate it to empty rather
  // than leave the old text behind.
  ASSERT_TRUE(WriteWholeFile(PageFilePath(state, 1), "stale text\r\n"));
  EXPECT_EQ(DecodePage(ctx, 1, kQuick), PageOutcome::kBlank);
  EXPECT_EQ(PageFile(1), "");
}

TEST_F(PageDecodeSingle, NoFolderWritesNothing) {
  Serve("nofolder", {sim::PageFromLines({"q"}, true)});
  const Text folder = state.pageFolder;
  // With an empty folder no page file may appear, yet progress still advances; the folder is
  // restored so that the fixture's destructor removes the directory it made.
  state.pageFolder.clear();
  EXPECT_EQ(DecodePage(ctx, 1, kQuick), PageOutcome::kText);
  EXPECT_FALSE(FileExists(PageFilePath(state, 1))) << "never a page file in the working folder";
  EXPECT_EQ(state.pagesDone, 1);
  state.pageFolder = folder;
}

TEST_F(PageDecodeSingle, PageOutsideTheListCountsAsUnanswered) {
  Serve("one", {sim::PageFromLines({"q"}, true)});
  // Page 2 has no entry in the one-address list, so DecodePage returns kNoAnswer without sending a
  // request but still counts the page as done.
  EXPECT_EQ(DecodePage(ctx, 2, kQuick), PageOutcome::kNoAnswer);
  EXPECT_EQ(Service().Requests().size(), 0u);
  EXPECT_EQ(state.pagesDone, 1);
}

TEST_F(PageDecodeSingle, SampleDocumentPages) {
  SimDocument sample;
  ASSERT_TRUE(sim::LoadSampleDocument(sim::DefaultSamplePath(), sample));
  Serve("sample", sample.pages);
  state.deleteBlankLines = true;
  Text text;
  // Pages are decoded in order and their files joined; with blank lines deleted, the result must
  // equal the sample's reference text, including a GBK passage that spans a line break.
  for (std::int32_t page = 1; page <= state.pageCount; ++page) {
    EXPECT_EQ(DecodePage(ctx, page, kQuick), PageOutcome::kText);
    text += PageFile(page);
  }
  EXPECT_EQ(text, sim::SampleDocumentText(sim::DefaultSamplePath()));
  EXPECT_NE(text.find(Utf8ToGbk("旧书店的黄昏\r\n城南那条窄街")), std::string::npos);
}

}  // namespace
}  // namespace tessaly
