// The job as a user meets it outside the laboratory: progress as the window
// shows it, the Extract button while an old job ends, and what a job leaves
// behind when the program ends under it.
#include <gtest/gtest.h>

#include "job-harness.h"
#include "model/job-presenter.h"
#include "support/leftovers.h"
#include "support/program-directory.h"

namespace tessaly {
namespace {

using testing::Gbk;
using testing::JobHarness;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

TEST(FieldJob, TwentyThreeOfFortyPagesReadFiftyEightPercent) {
  ScratchFolder scratch("field-percent");
  Service();
  SetProgramDirectory(scratch.path().string());
  Service().AddDocument(sim::GeneratedDocument("fieldpct", 40));
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("fieldpct"), 1);
  job.Run();
  const std::vector<Text> texts = job.TextsOf(Control::标签4);
  const auto has = [&](const char* utf8) {
    return std::find(texts.begin(), texts.end(), Gbk(utf8)) != texts.end();
  };
  EXPECT_TRUE(has("已提取：58%"));
  EXPECT_FALSE(has("已提取：57%"));
  EXPECT_TRUE(has("已提取：13%"));  // 5 of 40 is 12.5
  SetProgramDirectory("");
}

TEST(FieldJob, TheButtonIsDisabledWhileTheLastJobEnds) {
  ScratchFolder scratch("field-button");
  Service();
  SetProgramDirectory(scratch.path().string());
  Service().AddDocument(sim::GeneratedDocument("fieldbtn", 2));
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("fieldbtn"), 2);
  job.Run();
  std::vector<int> enabled;
  job.window.AddObserver([&](const ControlChange& change) {
    if (change.control == Control::按钮1 && change.property == Property::Enabled)
      enabled.push_back(change.number);
  });
  job.Run();
  // Disabled from the caption's change until the job thread is started.
  ASSERT_GE(enabled.size(), 2u);
  EXPECT_EQ(enabled[0], 0);
  EXPECT_EQ(enabled[1], 1);
  SetProgramDirectory("");
}

TEST(FieldJob, LeftoversOfARunningJobAreRemovedWhenTheProgramEnds) {
  ScratchFolder scratch("field-leftovers");
  Service();
  std::filesystem::create_directories(scratch.path() / "tmp");
  ::setenv("TMPDIR", (scratch.path() / "tmp").c_str(), 1);
  SetProgramDirectory(scratch.path().string());
  sim::SimDocument document = sim::GeneratedDocument("fieldleft", 12);
  for (std::size_t i = 4; i < document.pages.size(); ++i) {
    document.pages[i].slowAnswers = 1;
    document.pages[i].slowDelay = std::chrono::milliseconds(3000);
  }
  Service().AddDocument(document);
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("fieldleft"), 2);
  job.presenter.ClickExtractButton();
  // Page files of the first pages are waiting in the job's private folder.
  const auto tmp = scratch.path() / "tmp";
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& folder : std::filesystem::directory_iterator(tmp))
      if (!std::filesystem::is_empty(folder.path())) return true;
    return false;
  }));
  // What the window's close and Ctrl+C do before the program ends.
  RemoveLeftovers();
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  job.presenter.StopJob();
  job.presenter.WaitForJob();
  ::unsetenv("TMPDIR");
  SetProgramDirectory("");
}

}  // namespace
}  // namespace tessaly
