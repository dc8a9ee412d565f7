// Stopping a job at its three kinds of wait, on the window model.
#include <gtest/gtest.h>

#include "job-harness.h"
#include "model/job-presenter.h"
#include "support/program-directory.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::Gbk;
using testing::JobHarness;
using testing::Recorded;
using testing::RequestsWithPathPrefix;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// Each test gets a scratch folder named "stop" that holds both the job's TMPDIR and its program
// directory, and a request log emptied after setup, so request counts and folder listings cover
// only that test.
class StopJobTest : public ::testing::Test {
 protected:
  StopJobTest() : scratch_("stop") {
    Service();  // started before TMPDIR points into the scratch folder
    std::filesystem::create_directories(scratch_.path() / "tmp");
    ::setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
    // Pointing the program directory into the scratch folder lets the tests check, through
    // scratch_.Entries(), that a stopped job leaves nothing but the tmp folder, and lets the image
    // test find its pictures under it.
    SetProgramDirectory(scratch_.path().string());
    // Cleared after Service() has been called, so RequestsWithPathPrefix counts from zero in each
    // test.
    Service().ClearRequests();
  }
  // Undoes both settings, so a later test never writes into this test's scratch folder.
  ~StopJobTest() override {
    SetProgramDirectory("");
    ::unsetenv("TMPDIR");
  }

  // Presses the button while it reads 停止, as the window's thread does.
  void PressStop() {
    // The same ClickExtractButton call starts a job when the button reads 提取, so this check makes
    // sure the click means stop; being an ASSERT in a void helper, a failure returns from
    // PressStop only and the test goes on without the click.
    ASSERT_EQ(job.window.GetText(Control::按钮1), Gbk("停止"));
    job.presenter.ClickExtractButton();
  }

  // Declared before job, so by reverse declaration order job is destroyed first and the scratch
  // folder after it.
  ScratchFolder scratch_;
  JobHarness job;
};

TEST_F(StopJobTest, WhileTheViewPageIsFetched) {
  const sim::SimDocument document = sim::GeneratedDocument("stopview", 3);
  Service().AddDocument(document);
  // The view page is answered only after the job's thread has ended.
  const auto ended = testing::Flag();
  // The view page is held until ended turns true, which the test sets only after WaitForJob, so
  // the stop comes while the job is still inside that fetch.
  const auto view = testing::HoldView(Service(), document, [ended] { return ended->load(); });
  job.Configure(sim::DocService::ViewAddress("stopview"), 5);
  job.presenter.ClickExtractButton();
  // At least one request to the view page means the job's thread is really waiting on it before
  // the stop is pressed.
  ASSERT_TRUE(WaitUntil([] { return RequestsWithPathPrefix("/view/stopview") >= 1; }));
  PressStop();
  // Taken right after the stop, so the later comparison shows the job's thread made no window
  // change once the stop had returned.
  const std::size_t changesAtStop = job.LogSize();

  // These checks run before WaitForJob, so the stop itself must already have reset the window, not
  // the job thread ending later.
  EXPECT_EQ(job.window.GetText(Control::编辑框1), "");
  EXPECT_EQ(job.window.GetText(Control::按钮1), Gbk("提取"));
  EXPECT_TRUE(job.window.IsEnabled(Control::按钮1));
  EXPECT_FALSE(job.window.IsVisible(Control::标签3));
  EXPECT_FALSE(job.window.IsVisible(Control::标签6));
  // The same 670 that the second test keeps among the stop's own width changes.
  EXPECT_EQ(job.window.Width(Control::标签2), 670);
  // The status tells the stop apart from a job that ended by itself.
  EXPECT_TRUE(job.window.IsVisible(Control::标签4));
  EXPECT_EQ(job.window.GetText(Control::标签4), Gbk("已停止"));
  // Checked right after the stop returns: no worker counted and the page queue closed.
  EXPECT_EQ(job.state.ActiveWorkerCount.load(), 0);
  EXPECT_FALSE(job.state.PageQueueOpen());

  job.presenter.WaitForJob();
  *ended = true;
  // Waits for the simulator's answer so that heldOut has its final value.
  ASSERT_TRUE(WaitUntil([&] { return view->answered.load(); }));
  EXPECT_FALSE(view->heldOut.load()) << "the job waited for the view page's answer";
  // No worker was started and no page content requested, since the stop came while the view page
  // was still unanswered.
  EXPECT_EQ(job.state.result.workersStarted, 0);
  EXPECT_EQ(RequestsWithPathPrefix("/sim/content/stopview/"), 0u);
  // The pause gives a job thread that outlived the stop time to touch the window, which would grow
  // the log.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(job.LogSize(), changesAtStop) << "the job changed the window after the stop";

  // The next job runs normally.
  Service().AddDocument(sim::GeneratedDocument("stopnext", 2));
  job.Configure(sim::DocService::ViewAddress("stopnext"), 5);
  job.Run();
  EXPECT_EQ(job.window.GetText(Control::编辑框1), sim::GeneratedDocumentText("stopnext", 2, false));
  // After a job that ends by itself 标签4 is hidden, unlike the 已停止 it shows after a stop.
  EXPECT_FALSE(job.window.IsVisible(Control::标签4));
  // Only the tmp folder made by the fixture is left after both jobs.
  EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"tmp"});
}

TEST_F(StopJobTest, WhileFiveWorkersConvertPages) {
  // Thirty pages with five workers leave most pages unclaimed when the stop comes.
  const sim::SimDocument document = sim::GeneratedDocument("stopwork", 30);
  Service().AddDocument(document);
  // The five workers' first pages are answered only once the stop has begun.
  const auto stopping = testing::Flag();
  std::vector<std::shared_ptr<testing::HeldAnswer>> held;
  for (int page = 1; page <= 5; ++page)
    held.push_back(testing::HoldPage(document, page, [stopping] { return stopping->load(); }));
  // One snapshot per call of the pending-events hook: busy workers, whether 标签6 is shown, and its
  // caption.
  struct Seen {
    int busy;
    bool overlay;
    Text caption;
  };
  std::vector<Seen> seen;
  // The hook's first call sets stopping and so releases the five held pages, letting the workers
  // finish what they claimed while the stop waits.
  job.window.SetPendingEventsHook([&] {
    seen.push_back({job.state.ActiveWorkerCount.load(), job.window.IsVisible(Control::标签6),
                    job.window.GetText(Control::标签6)});
    *stopping = true;
  });
  job.Configure(sim::DocService::ViewAddress("stopwork"), 5);
  job.presenter.ClickExtractButton();
  // Five content requests mean each of the five workers has claimed its first page.
  ASSERT_TRUE(WaitUntil([] { return RequestsWithPathPrefix("/sim/content/stopwork/") >= 5; }));
  // The log position before the stop; the loop after WaitForJob reads only what came after it.
  const std::size_t logBefore = job.LogSize();
  PressStop();
  // Counted right after the stop, to compare with pagesDone and with the count once the job has
  // ended.
  const std::size_t claimed = RequestsWithPathPrefix("/sim/content/stopwork/");

  ASSERT_FALSE(seen.empty());
  // The first snapshot still sees busy workers, so 标签6 with 正在停止... is shown while the workers
  // finish, and every snapshot sees it so.
  EXPECT_GT(seen.front().busy, 0);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.overlay);
    EXPECT_EQ(s.caption, Gbk("正在停止..."));
  }
  EXPECT_EQ(job.state.ActiveWorkerCount.load(), 0);
  EXPECT_FALSE(job.window.IsVisible(Control::标签6));
  EXPECT_EQ(job.window.GetText(Control::按钮1), Gbk("提取"));
  EXPECT_EQ(job.window.GetText(Control::编辑框1), "");
  // The overlay keeps the place the stop gave it after it is hidden again.
  EXPECT_EQ(job.window.Left(Control::标签6), 16);
  EXPECT_EQ(job.window.Top(Control::标签6), 120);
  EXPECT_EQ(job.window.Width(Control::标签6), 672);
  EXPECT_EQ(job.window.Height(Control::标签6), 434);
  // Every claimed page was finished and counted; no page was claimed after the stop.
  EXPECT_GE(claimed, 5u);
  // Fewer than 30 claimed shows the stop ended the claiming before the document was done.
  EXPECT_LT(claimed, 30u);
  EXPECT_EQ(job.state.pagesDone, static_cast<std::int32_t>(claimed));
  for (const auto& page : held) EXPECT_FALSE(page->heldOut.load());

  job.presenter.WaitForJob();
  std::this_thread::sleep_for(300ms);
  // After WaitForJob and a 300 ms pause the count is still the one taken at the stop.
  EXPECT_EQ(RequestsWithPathPrefix("/sim/content/stopwork/"), claimed);
  EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"tmp"});

  // The stop's own changes, in its order, after what the workers had shown.
  std::vector<std::pair<Control, Property>> stopSteps;
  const auto log = job.Log();
  // Only Change entries count; the workers' progress texts on 标签4 and 标签3 and every 标签2 width
  // other than 670 are dropped, leaving the 670 width the stop sets.
  for (std::size_t i = logBefore; i < log.size(); ++i) {
    const auto& c = log[i].change;
    if (log[i].kind != Recorded::Kind::Change) continue;
    if (c.control == Control::标签4 && c.property == Property::Text) continue;  // workers' progress
    if (c.control == Control::标签3 && c.property == Property::Text) continue;
    if (c.control == Control::标签2 && c.property == Property::Width && c.number != 670) continue;
    stopSteps.emplace_back(c.control, c.property);
  }
  // Fourteen steps, compared by control and property only, not by value; the two 标签4 Visible
  // entries match whatever values they carry.
  const std::vector<std::pair<Control, Property>> expected = {
      {Control::按钮1, Property::Enabled}, {Control::标签6, Property::Left},
      {Control::标签6, Property::Top},     {Control::标签6, Property::Width},
      {Control::标签6, Property::Height},  {Control::标签6, Property::Text},
      {Control::标签6, Property::Visible}, {Control::按钮1, Property::Text},
      {Control::标签2, Property::Width},   {Control::标签4, Property::Visible},
      {Control::标签3, Property::Visible}, {Control::标签6, Property::Visible},
      {Control::标签4, Property::Visible}, {Control::按钮1, Property::Enabled},
  };
  EXPECT_EQ(stopSteps, expected);
}

TEST_F(StopJobTest, WhileImagesAreSaved) {
  sim::SimDocument document = sim::GeneratedDocument("stopimg", 8);
  // Each page gets an image size of 1500, the same number the route below passes to MakePng.
  for (auto& page : document.pages) page.imageBytes = 1500;
  // The same title is the last part of folder below.
  document.title = Gbk("停图");
  Service().AddDocument(document);
  // Every size is answered; the pictures from the third on are sent only once
  // the stop has been pressed, so they are still on their way when it comes.
  const auto stopped = testing::Flag();
  const std::string prefix = "/sim/image/stopimg/";
  // Replaces the simulator's image answers under prefix; atoi reads the leading digits after the
  // prefix as the page number, so 3 and above are the held pictures.
  Service().Server().RoutePrefix(prefix, [stopped, prefix](const sim::RecordedRequest& request) {
    const int page = std::atoi(request.Path().substr(prefix.size()).c_str());
    // The size probe sends no agent; the fetch does.
    if (page >= 3 && request.HasHeader("User-Agent"))
      WaitUntil([stopped] { return stopped->load(); });
    return sim::ScriptedReply::Ok(sim::MakePng(1500, static_cast<unsigned>(page)), "image/png");
  });
  job.Configure(sim::DocService::ViewAddress("stopimg"), 2, false, false, true);
  const auto folder = scratch_.path() / "提取到的图片" / "停图";
  // Counts the saved pictures; with an error_code a folder not yet made counts as 0 instead of
  // throwing.
  auto images = [&] {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); ++it)
      ++count;
    return count;
  };
  job.presenter.ClickExtractButton();
  // Pages 1 and 2 are never held, so two pictures appear; up to 30 s is allowed for them.
  ASSERT_TRUE(WaitUntil([&] { return images() >= 2; }, 30s));
  PressStop();
  // Counted before the held pictures are released, so a picture written after the stop would raise
  // the count checked below.
  const std::size_t saved = images();
  *stopped = true;
  job.presenter.WaitForJob();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(images(), saved);
  // Exactly the two unheld pictures were saved; the later ones, answered after the stop, were not
  // written.
  EXPECT_EQ(saved, 2u);
  EXPECT_TRUE(job.Opened().empty());
  EXPECT_EQ(job.window.GetText(Control::按钮1), Gbk("提取"));
  EXPECT_EQ(job.window.GetText(Control::标签4), Gbk("已停止"));
  EXPECT_EQ(job.window.Width(Control::标签2), 670);
}

TEST_F(StopJobTest, AfterTheFinalResetChangesNothing) {
  Service().AddDocument(sim::GeneratedDocument("stoplate", 1));
  job.Configure(sim::DocService::ViewAddress("stoplate"), 5);
  // Run lets the one-page job end by itself, so StopJob meets a job that is already over.
  job.Run();
  const std::size_t before = job.LogSize();
  // A stop after the final reset adds no log entry and keeps the extracted text.
  job.presenter.StopJob();
  EXPECT_EQ(job.LogSize(), before);
  EXPECT_EQ(job.window.GetText(Control::编辑框1), sim::GeneratedDocumentText("stoplate", 1, false));
}

}  // namespace
}  // namespace tessaly
