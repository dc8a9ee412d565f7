// A page's content answered with 429 or 503: with Retry-After the job waits as
// asked and asks once more; without it the page fails at once; a stop ends
// the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "job-harness.h"
#include "job/run-job.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::JobHarness;
using testing::Service;

// Page 2's first answer is `status` with `retryAfter` (none when empty); the
// later ones are its content. Returns the count of requests for it.
std::shared_ptr<std::atomic<int>> BusyPage(const sim::SimDocument& document, int status,
                                           const std::string& retryAfter) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  const sim::SimPage content = document.pages[1];
  Service().Server().RoutePrefix(
      "/sim/content/" + document.id + "/2.json", [=](const sim::RecordedRequest&) {
        if (seen->fetch_add(1) > 0)
          return sim::ScriptedReply::Ok(sim::PageContentJson(content, 2), "application/json");
        sim::ScriptedReply reply = sim::ScriptedReply::Status(status, "busy");
        if (!retryAfter.empty()) reply.headers = {{"Retry-After", retryAfter}};
        return reply;
      });
  return seen;
}

TEST(BusyServerJob, RetryAfterOneSecondThenTheContent) {
  Service();
  const sim::SimDocument document = sim::GeneratedDocument("busy503", 3);
  Service().AddDocument(document);
  const auto seen = BusyPage(document, 503, "1");
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress(document.id), 3);
  job.Run();
  EXPECT_EQ(job.state.result.kind, ProbeKind::PagedDocument);
  EXPECT_TRUE(FailedPages(job.state).empty());
  EXPECT_EQ(job.state.text, sim::GeneratedDocumentText(document.id, 3, false));
  EXPECT_EQ(seen->load(), 2);
}

TEST(BusyServerJob, TooManyRequestsWithoutRetryAfterFailsThePageAtOnce) {
  Service();
  const sim::SimDocument document = sim::GeneratedDocument("busy429", 3);
  Service().AddDocument(document);
  const auto seen = BusyPage(document, 429, "");
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress(document.id), 3);
  job.Run();
  EXPECT_EQ(FailedPages(job.state), std::vector<std::int32_t>{2});
  EXPECT_EQ(seen->load(), 1);
}

TEST(BusyServerJob, AStopDuringALongRetryAfterEndsTheJob) {
  Service();
  const sim::SimDocument document = sim::GeneratedDocument("busylong", 3);
  Service().AddDocument(document);
  const auto seen = BusyPage(document, 503, "50");
  JobHarness job;
  job.Configure(sim::DocService::ViewAddress(document.id), 3);
  std::future<void> run = std::async(std::launch::async, [&] { job.Run(); });
  ASSERT_TRUE(testing::WaitUntil([&] { return seen->load() == 1; }));
  // The other pages are done long before; page 2 waits on its Retry-After.
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::lock_guard lock(job.state.progressLock);
    return job.state.pagesDone == 2;
  }));
  EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
  const auto stoppedAt = std::chrono::steady_clock::now();
  job.presenter.StopJob();
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count(),
            20.0);
  EXPECT_EQ(seen->load(), 1);
}

}  // namespace
}  // namespace tessaly
