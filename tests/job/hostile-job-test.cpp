// Servers that never finish a body: every fetch has a size cap and an overall
// deadline per attempt, so the job ends as it does for a stalled page.
#include <gtest/gtest.h>

#include <future>

#include "job-harness.h"
#include "job/run-job.h"
#include "support/file-names.h"
#include "support/program-directory.h"
#include "web/transfer-limits.h"

namespace tessaly {
namespace {

using testing::JobHarness;
using testing::ScratchFolder;
using testing::Service;

struct BodyCase {
  const char* name;
  std::function<void(sim::SimDocument&)> fault;
  bool images;
  ProbeKind kind;
  std::vector<std::int32_t> failedPages;
  std::vector<std::string> imageFiles;  // under the document's image folder
  int pages = 3;
};

void RunBodyCase(const BodyCase& c, const std::string& prefix) {
  ScratchFolder scratch(prefix + c.name);
  Service();
  SetProgramDirectory(scratch.path().string());
  sim::SimDocument document = sim::GeneratedDocument(prefix + c.name, c.pages);
  document.title = testing::Gbk("无尽");
  c.fault(document);
  Service().AddDocument(document);

  JobHarness job;
  job.Configure(sim::DocService::ViewAddress(document.id), 3, false, false, c.images);
  std::future<void> run = std::async(std::launch::async, [&] { job.Run(); });
  // A few attempts of a few seconds each, far below this.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);

  EXPECT_EQ(job.state.result.kind, c.kind);
  EXPECT_EQ(FailedPages(job.state), c.failedPages);
  EXPECT_EQ(job.window.GetText(Control::按钮1), testing::Gbk("提取"));
  if (c.images) {
    std::vector<std::string> files;
    const auto folder = scratch.path() / NameForPath(Text(texts::kImageRoot)) / "无尽";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.file_size() > 0) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.imageFiles);
  }
  SetProgramDirectory("");
}

class BodiesWithoutEnd : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodiesWithoutEnd, EndTheAttemptAndTheJobGoesOn) {
  const BodyCase& c = GetParam();
  // The real limits are 64 MiB and two minutes; the rule is the same.
  SetTransferLimitsForTesting({1 << 20, 800});
  RunBodyCase(c, "body");
  SetTransferLimitsForTesting({});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BodiesWithoutEnd,
    ::testing::Values(BodyCase{"EndlessView",
                               [](auto& d) { d.viewFault = sim::Fault::kEndless; },
                               false,
                               ProbeKind::Failed,
                               {},
                               {}},
                      BodyCase{"TricklingView",
                               [](auto& d) { d.viewFault = sim::Fault::kTrickle; },
                               false,
                               ProbeKind::Failed,
                               {},
                               {}},
                      BodyCase{"EndlessPage",
                               [](auto& d) { d.pages[1].fault = sim::Fault::kEndless; },
                               false,
                               ProbeKind::PagedDocument,
                               {2},
                               {}},
                      BodyCase{"TricklingPage",
                               [](auto& d) { d.pages[1].fault = sim::Fault::kTrickle; },
                               false,
                               ProbeKind::PagedDocument,
                               {2},
                               {}},
                      // Pages 1 and 3 of a generated document have pictures.
                      BodyCase{"EndlessPicture",
                               [](auto& d) { d.pages[0].imageFault = sim::Fault::kEndless; },
                               true,
                               ProbeKind::PagedDocument,
                               {},
                               {"2.png"}},
                      BodyCase{"TricklingPicture",
                               [](auto& d) { d.pages[0].imageFault = sim::Fault::kTrickle; },
                               true,
                               ProbeKind::PagedDocument,
                               {},
                               {"2.png"}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// Bodies that keep coming at a few bytes a second: under the slow-body rate
// for its period fails the attempt, whatever path it is on, with the
// two-minute cap as it is. The period is 30 s; 2 s here.
class SlowBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SlowBodies, FailAsStalledAndTheJobGoesOn) {
  SetTransferLimitsForTesting({kMaxBodyBytes, kAttemptDeadlineMs, kSlowBodyBytesPerSecond, 2});
  RunBodyCase(GetParam(), "slow");
  SetTransferLimitsForTesting({});
}

std::vector<std::int32_t> PageRange(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> pages;
  for (std::int32_t page = first; page <= last; ++page) pages.push_back(page);
  return pages;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SlowBodies,
    ::testing::Values(BodyCase{"View",
                               [](auto& d) { d.viewFault = sim::Fault::kTrickle; },
                               false,
                               ProbeKind::Failed,
                               {},
                               {}},
                      // The batch page's pages have no address: they fail.
                      BodyCase{"BatchPage",
                               [](auto& d) { d.batchFault = sim::Fault::kTrickle; },
                               false,
                               ProbeKind::PagedDocument,
                               PageRange(51, 60),
                               {},
                               60},
                      BodyCase{"Page",
                               [](auto& d) { d.pages[1].fault = sim::Fault::kTrickle; },
                               false,
                               ProbeKind::PagedDocument,
                               {2},
                               {}},
                      BodyCase{"Picture",
                               [](auto& d) { d.pages[0].imageFault = sim::Fault::kTrickle; },
                               true,
                               ProbeKind::PagedDocument,
                               {},
                               {"2.png"}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly
