// The job as its listeners see it: the events of whole jobs, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "event-log.h"
#include "job-harness.h"
#include "job/job-state.h"
#include "job/job.h"
#include "model/job-presenter.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::Gbk;
using testing::HoldPage;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// Fixture giving each test a fresh scratch folder for output, the simulated service's environment,
// and one Job whose events all go to log_.
class JobEventsTest : public ::testing::Test {
 protected:
  // Exports the simulated service's environment first and then reloads the web settings, both
  // before any job is started.
  JobEventsTest() : scratch_("events") {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
  }

  // Every run writes under the scratch folder. Threads defaults to 5, and all other fields keep
  // JobSettings' defaults.
  JobSettings Settings(const std::string& address, int threads = 5) {
    JobSettings settings;
    settings.address = address;
    settings.threads = threads;
    settings.outputRoot = scratch_.path().string();
    return settings;
  }
  // ASSERT_TRUE inside a void helper returns only from this helper, so a failed start records a
  // fatal failure but leaves the calling test running.
  void Run(const JobSettings& settings) {
    ASSERT_TRUE(job_.Start(settings));
    job_.Wait();
  }
  // The job must end its log with a FinishedEvent. An empty log or any other last event records a
  // failure and returns a default FinishedEvent, so the caller's checks fail against defaults
  // instead of reading past the end.
  FinishedEvent Finished() const {
    const auto entries = log_.Entries();
    EXPECT_FALSE(entries.empty());
    if (entries.empty() || !std::holds_alternative<FinishedEvent>(entries.back())) {
      ADD_FAILURE() << "Finished is not the last event";
      return {};
    }
    return std::get<FinishedEvent>(entries.back());
  }

  ScratchFolder scratch_;
  EventLog log_;
  // log_ is declared before job_, so it is built before job_ is handed it and is destroyed after
  // job_.
  Job job_{log_};
};

// More pages than a job fetches: those it fetches are read, the rest are
// named as not fetched and the job is partial, never done.
TEST_F(JobEventsTest, PagesPastTheBoundAreReportedAndTheJobIsPartial) {
  // 130 pages against a bound of 100: pages 1 to 100 are read, and 101 to 130 form the unfetched
  // range rather than thirty failed pages.
  sim::SimDocument document = sim::GeneratedDocument("evbound", 130);
  Service().AddDocument(document);
  JobSettings settings = Settings(sim::DocService::ViewAddress("evbound"), 20);
  settings.maxPages = 100;
  Run(settings);
  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Partial);
  EXPECT_EQ(finished.pageCount, 100);
  EXPECT_TRUE(finished.failedPages.empty());
  EXPECT_EQ(finished.unfetchedPages.first, 101);
  EXPECT_EQ(finished.unfetchedPages.last, 130);
  EXPECT_EQ(finished.text, sim::GeneratedDocumentText("evbound", 100, false));
  // The whole unfetched range comes out as a single line.
  EXPECT_EQ(FailedPageLines(finished.failedPages, finished.unfetchedPages),
            TextList{Gbk("第101-130页提取失败")});
}

// The same document within the bound is done.
TEST_F(JobEventsTest, PagesUpToTheBoundAreDone) {
  // Exactly 100 pages with maxPages 100: the bound is reached but nothing lies past it, so the
  // unfetched range is empty and the outcome is Done.
  Service().AddDocument(sim::GeneratedDocument("evwithin", 100));
  JobSettings settings = Settings(sim::DocService::ViewAddress("evwithin"), 20);
  settings.maxPages = 100;
  Run(settings);
  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Done);
  EXPECT_TRUE(finished.unfetchedPages.Empty());
  EXPECT_EQ(finished.text, sim::GeneratedDocumentText("evwithin", 100, false));
}

// A batch view page that cannot be read: its pages fail, in their places.
TEST_F(JobEventsTest, PagesOfALostBatchPageFailInTheirPlaces) {
  sim::SimDocument document = sim::GeneratedDocument("evlost", 60);
  // With the batch fault on this 60-page document, pages 51 to 60 fail while pages 1 to 50 keep
  // their text.
  document.batchFault = sim::Fault::kNotFound;
  Service().AddDocument(document);
  Run(Settings(sim::DocService::ViewAddress("evlost"), 20));
  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Partial);
  EXPECT_EQ(finished.pageCount, 60);
  // failedPages is compared element by element, so the expected list is built in ascending page
  // order.
  std::vector<std::int32_t> lost;
  for (std::int32_t page = 51; page <= 60; ++page) lost.push_back(page);
  EXPECT_EQ(finished.failedPages, lost);
  EXPECT_EQ(finished.text, sim::GeneratedDocumentText("evlost", 50, false));
  EXPECT_EQ(FailedPageLines(finished.failedPages, finished.unfetchedPages),
            TextList{Gbk("第51-60页提取失败")});
}

// Consecutive pages merge into one range line only from three on. In 2, 3, 5, 6, 7, 9, the pages 2
// and 3 stay two lines, 5 to 7 become one, and 9 stands alone.
TEST(FailedPageLines, RunsOfThreeOrMoreAreOneLine) {
  EXPECT_EQ(FailedPageLines({2, 3, 5, 6, 7, 9}, {}),
            (TextList{Gbk("第2页提取失败"), Gbk("第3页提取失败"), Gbk("第5-7页提取失败"),
                      Gbk("第9页提取失败")}));
  // The unfetched range comes after the failed pages. Its upper bound is beyond 32 bits, so it has
  // to be carried and printed as a 64-bit number.
  EXPECT_EQ(FailedPageLines({4}, {100001, 1000000000000}),
            (TextList{Gbk("第4页提取失败"), Gbk("第100001-1000000000000页提取失败")}));
  // No failed pages and no unfetched range give no lines at all.
  EXPECT_TRUE(FailedPageLines({}, {}).empty());
}

// Follows one whole three-page job through the log: start, probe, each page, progress, text pieces
// and the finish.
TEST_F(JobEventsTest, AThreePageDocumentFromStartToFinish) {
  Service().AddDocument(sim::GeneratedDocument("ev3", 3));
  Run(Settings(sim::DocService::ViewAddress("ev3")));

  const auto entries = log_.Entries();
  // The started, probed and finished entries must all be there before entries[0] and entries[1]
  // are indexed.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<testing::StartedEntry>(entries[0]));
  // The probe result is the second entry, directly after the start.
  const auto* probed = std::get_if<ProbedEvent>(&entries[1]);
  ASSERT_NE(probed, nullptr);
  EXPECT_EQ(probed->kind, ProbeKind::PagedDocument);
  EXPECT_EQ(probed->docId, "ev3");
  EXPECT_EQ(probed->pageCount, 3);

  // Every page once, each with its own text, in whatever order they finished.
  std::set<std::int32_t> numbers;
  // The set rejects a page reported twice, and the later comparison with {1, 2, 3} catches any
  // page never reported.
  for (const PageDoneEvent& page : log_.Of<PageDoneEvent>()) {
    EXPECT_TRUE(numbers.insert(page.number).second) << "page " << page.number << " twice";
    EXPECT_EQ(page.text, sim::GeneratedPageFile("ev3", page.number, false));
    EXPECT_TRUE(page.read);
  }
  EXPECT_EQ(numbers, (std::set<std::int32_t>{1, 2, 3}));

  // Pages done count up to all of them, then the text is joined.
  std::vector<std::int64_t> done;
  std::vector<JobPhase> phases;
  for (const ProgressEvent& progress : log_.Of<ProgressEvent>()) {
    // Runs of progress events with the same phase collapse into one entry, so phases records only
    // the order in which phases were entered.
    if (phases.empty() || phases.back() != progress.phase) phases.push_back(progress.phase);
    if (progress.phase == JobPhase::Pages) done.push_back(progress.done);
  }
  EXPECT_EQ(done, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(phases, (std::vector<JobPhase>{JobPhase::Pages, JobPhase::Joining, JobPhase::Joined}));
  // With three Pages events first, index 2 is the last of them, with 3 of 3 pages done, so its
  // percent is 100.
  EXPECT_EQ(log_.Of<ProgressEvent>()[2].percent, 100);

  const Text expected = sim::GeneratedDocumentText("ev3", 3, false);
  Text appended;
  // No piece replaces earlier text, so plain concatenation of the pieces must rebuild the joined
  // document.
  for (const TextEvent& text : log_.Of<TextEvent>()) {
    EXPECT_FALSE(text.replaced);
    appended += text.piece;
  }
  EXPECT_EQ(appended, expected);

  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Done);
  EXPECT_EQ(finished.kind, ProbeKind::PagedDocument);
  EXPECT_EQ(finished.text, expected);
  EXPECT_EQ(finished.pageCount, 3);
  // The threads setting is 5 but there are only 3 pages, and one worker is started per page.
  EXPECT_EQ(finished.workersStarted, 3);
  EXPECT_TRUE(finished.failedPages.empty());
  EXPECT_TRUE(finished.reason.empty());
}

// All cases share the fixture's job and log. Each case looks only at the entries logged after its
// own start.
TEST_F(JobEventsTest, FailuresEndWithTheirReason) {
  struct Case {
    const char* name;
    std::string address;
    JobOutcome outcome;
    // An empty string is found at position 0 of any reason, so an empty expected reason accepts
    // whatever reason the job gives.
    std::string reason;  // contained in Finished's reason
  };
  sim::SimDocument broken = sim::GeneratedDocument("evbad", 3);
  // pages is zero-based, so this breaks page 2. That gives failedPages {2} and the text of pages 1
  // and 3 alone.
  broken.pages[1].fault = sim::Fault::kNotFound;
  Service().AddDocument(broken);
  const Case cases[] = {
      {"no such page", "https://wenku.baidu.com/sim/no-such-route.html", JobOutcome::Failed,
       "HTTP status 404"},
      {"no server", "http://127.0.0.1:1/view/x.html", JobOutcome::Failed, "connection refused"},
      {"one page missing", sim::DocService::ViewAddress("evbad"), JobOutcome::Partial, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marks where this case's entries begin in the shared log.
    const std::size_t before = log_.Size();
    Run(Settings(c.address));
    const FinishedEvent finished = Finished();
    EXPECT_EQ(finished.outcome, c.outcome);
    EXPECT_NE(finished.reason.find(c.reason), std::string::npos) << finished.reason;
    const auto entries = log_.Entries();
    const bool told =
        std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end(),
                    [](const testing::EventEntry& entry) {
                      return std::holds_alternative<testing::CouldNotReadEntry>(entry);
                    });
    // A failed job reports CouldNotReadEntry and ends with the fixed failure text. A partial job
    // reports no such entry and keeps the text of the pages it read.
    if (c.outcome == JobOutcome::Failed) {
      EXPECT_TRUE(told);
      EXPECT_EQ(finished.text, Gbk("提取失败"));
    } else {
      EXPECT_FALSE(told);
      EXPECT_EQ(finished.failedPages, std::vector<std::int32_t>{2});
      EXPECT_EQ(finished.text, sim::GeneratedPageFile("evbad", 1, false) +
                                   sim::GeneratedPageFile("evbad", 3, false));
    }
  }
}

TEST_F(JobEventsTest, NoPageIsReportedAfterAStop) {
  const int count = 12;
  const sim::SimDocument document = sim::GeneratedDocument("evstop", count);
  Service().AddDocument(document);
  std::atomic<bool> stopped{false};
  // Page 2 is held until the stop has been made, so a page is always busy then.
  const auto held = HoldPage(document, 2, [&stopped] { return stopped.load(); });
  ASSERT_TRUE(job_.Start(Settings(sim::DocService::ViewAddress("evstop"), 3)));
  ASSERT_TRUE(WaitUntil([&] { return held->answered || log_.Of<PageDoneEvent>().size() >= 1; }));
  // Waits until the service has seen a request for page 2's content, so that page is in flight
  // when Stop is called.
  ASSERT_TRUE(
      WaitUntil([] { return testing::RequestsWithPathPrefix("/sim/content/evstop/2.json") >= 1; }));
  // atStop is taken directly after the first Stop returns, so any page or text event at or past
  // that index came after the stop.
  ASSERT_TRUE(job_.Stop());
  const std::size_t atStop = log_.Size();
  // Page 2 is released only now, so its answer arrives while the job is stopping and must not
  // become a PageDoneEvent.
  stopped = true;
  EXPECT_FALSE(job_.Stop()) << "a second stop has nothing to stop";
  job_.Wait();

  const auto entries = log_.Entries();
  for (std::size_t i = atStop; i < entries.size(); ++i) {
    EXPECT_FALSE(std::holds_alternative<PageDoneEvent>(entries[i])) << "event " << i;
    EXPECT_FALSE(std::holds_alternative<TextEvent>(entries[i])) << "event " << i;
  }
  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Stopped);
  EXPECT_TRUE(finished.text.empty());
  // At least one of the 12 pages was never reported done.
  EXPECT_LT(log_.Of<PageDoneEvent>().size(), static_cast<std::size_t>(count));
  // A stopped job leaves nothing in the scratch folder.
  EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{});
}

TEST_F(JobEventsTest, AStopWhileTheWorkersAreStillStarting) {
  Service().AddDocument(sim::GeneratedDocument("evstarting", 60));
  // Workers start 100 ms apart, so twenty take two seconds to start; the
  // first page's end comes long before the last start.
  ASSERT_TRUE(job_.Start(Settings(sim::DocService::ViewAddress("evstarting"), 20)));
  // Stops as soon as the first page is done, while later workers are still being started.
  ASSERT_TRUE(WaitUntil([&] { return !log_.Of<PageDoneEvent>().empty(); }));
  ASSERT_TRUE(job_.Stop());
  const std::size_t atStop = log_.Size();
  job_.Wait();
  // Once Wait returns, no worker is still busy.
  EXPECT_FALSE(job_.WorkersBusy());

  const auto entries = log_.Entries();
  for (std::size_t i = atStop; i < entries.size(); ++i)
    EXPECT_FALSE(std::holds_alternative<PageDoneEvent>(entries[i])) << "event " << i;
  const FinishedEvent finished = Finished();
  EXPECT_EQ(finished.outcome, JobOutcome::Stopped);
  EXPECT_GE(finished.workersStarted, 1);
  // Between 1 and 19 of the 20 workers started, so the stop cut the start-up short.
  EXPECT_LT(finished.workersStarted, 20) << "workers went on being started after the stop";
}

TEST_F(JobEventsTest, AStopWhileThePagesAreJoinedKeepsAPrefixOfTheText) {
  // The stop is asked for from another thread as the join begins; wherever it
  // lands, the text is whole pages from the first on, as the listener saw them.
  class StopAtJoin : public EventLog {
   public:
    Job* job = nullptr;
    std::thread stopper;
    void Progress(const ProgressEvent& event) override {
      // Records the event before reacting to it, so the log stays complete.
      EventLog::Progress(event);
      if (event.phase == JobPhase::Joining) stopper = std::thread([this] { job->Stop(); });
    }
  };
  const int count = 40;
  Service().AddDocument(sim::GeneratedDocument("evjoin", count));
  StopAtJoin events;
  // A local Job on the StopAtJoin listener, separate from the fixture's job_.
  Job job(events);
  events.job = &job;
  ASSERT_TRUE(job.Start(Settings(sim::DocService::ViewAddress("evjoin"), 20)));
  job.Wait();
  // A joinable stopper proves that the Joining phase was reported.
  ASSERT_TRUE(events.stopper.joinable());
  events.stopper.join();

  const auto entries = events.Entries();
  ASSERT_FALSE(entries.empty());
  const auto* finished = std::get_if<FinishedEvent>(&entries.back());
  ASSERT_NE(finished, nullptr);
  Text whole;
  std::vector<Text> pages;
  for (int page = 1; page <= count; ++page) {
    pages.push_back(sim::GeneratedPageFile("evjoin", page, false));
    whole += pages.back();
  }
  Text appended;
  for (const TextEvent& text : events.Of<TextEvent>()) appended += text.piece;
  // The text the listener assembled must equal the finished text.
  EXPECT_EQ(appended, finished->text);
  // Whole pages from the first on, as far as the join came.
  Text prefix;
  // The empty prefix is tried first, so a stop before any page was joined also matches. Each page
  // then adds one longer candidate: 41 candidates for 40 pages, ending with the whole text.
  bool matched = prefix == finished->text;
  for (const Text& page : pages) {
    prefix += page;
    matched = matched || prefix == finished->text;
  }
  EXPECT_TRUE(matched) << finished->text.size() << " bytes";
  // A stop that came after the last page still ends the job as stopped; one
  // that came too late for that leaves the job done with the whole text.
  if (finished->outcome != JobOutcome::Stopped) {
    EXPECT_EQ(finished->outcome, JobOutcome::Done);
    EXPECT_EQ(finished->text, whole);
  }
}

// Two runs on the same job_: after each run its state holds that run's options, with none carried
// over from the first.
TEST_F(JobEventsTest, EachJobReadsItsOwnOptions) {
  sim::SimDocument document = sim::GeneratedDocument("evoptions", 2);
  Service().AddDocument(document);
  JobSettings first = Settings(sim::DocService::ViewAddress("evoptions"), 2);
  first.deleteBlankLines = false;
  first.trimLines = true;
  first.extractImages = true;
  Run(first);
  // The reference is taken once and read again after the second run, so both runs must update the
  // same JobState object.
  JobState& state = job_.StateForTesting();
  EXPECT_FALSE(state.deleteBlankLines);
  EXPECT_TRUE(state.trimLines);
  EXPECT_TRUE(state.extractImages);
  EXPECT_EQ(Finished().text, sim::GeneratedDocumentText("evoptions", 2, true));

  JobSettings second = Settings(sim::DocService::ViewAddress("evoptions"), 7);
  second.deleteBlankLines = true;
  second.trimLines = false;
  second.extractImages = false;
  Run(second);
  EXPECT_TRUE(state.deleteBlankLines);
  EXPECT_FALSE(state.trimLines);
  EXPECT_FALSE(state.extractImages);
  // Seven threads asked for, two pages: two workers.
  EXPECT_EQ(Finished().workersStarted, 2);
  EXPECT_EQ(Finished().text, sim::GeneratedDocumentText("evoptions", 2, false));
  // With extractImages off, no picture folder is reported.
  EXPECT_TRUE(Finished().pictureFolder.empty());
}

// An existing 2.png takes number 2, so the three pictures are saved as 1, 3 and 4, and the
// existing file is left as it was.
TEST_F(JobEventsTest, PictureNumbersGoAroundAFileAlreadyThere) {
  sim::SimDocument document = sim::GeneratedDocument("evgaps", 3);
  document.title = Gbk("空位");
  // Each page carries a 1500-byte picture, so three pictures are saved.
  for (auto& page : document.pages) page.imageBytes = 1500;
  Service().AddDocument(document);
  const auto folder = scratch_.path() / "提取到的图片" / "空位";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "2.png") << "kept";

  JobSettings settings = Settings(sim::DocService::ViewAddress("evgaps"), 3);
  settings.extractImages = true;
  Run(settings);

  std::vector<std::int64_t> numbers;
  for (const PictureSavedEvent& saved : log_.Of<PictureSavedEvent>())
    numbers.push_back(saved.number);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 3, 4}));
  // Lists only the picture folder: the three new files and the kept one.
  EXPECT_EQ(scratch_.Entries(folder.lexically_relative(scratch_.path())),
            (std::vector<std::string>{"提取到的图片/空位/1.png", "提取到的图片/空位/2.png",
                                      "提取到的图片/空位/3.png", "提取到的图片/空位/4.png"}));
  std::ifstream kept(folder / "2.png");
  // Reads the whole kept file to show its content was not overwritten.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_EQ(Finished().outcome, JobOutcome::Done);
}

}  // namespace
}  // namespace tessaly
