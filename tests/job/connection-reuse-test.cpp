// Whole jobs keep their connections: each page worker one for all its pages,
// and a server that closes after every answer costs reconnects, not pages.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "job-harness.h"

namespace tessaly {
namespace {

using testing::JobHarness;
using testing::Service;

// Distinct connections of the recorded requests whose path starts with prefix.
std::set<std::size_t> ConnectionsUnder(const std::string& prefix) {
  std::set<std::size_t> connections;
  for (const auto& request : Service().Requests())
    if (request.Path().rfind(prefix, 0) == 0) connections.insert(request.connection);
  return connections;
}

TEST(ConnectionReuse, FiveWorkersUseAtMostFivePageConnections) {
  Service().AddDocument(sim::GeneratedDocument("reuse20", 20));
  JobHarness job;
  Service().ClearRequests();
  job.Configure(sim::DocService::ViewAddress("reuse20"), 5);
  job.Run();
  EXPECT_EQ(job.window.GetText(Control::编辑框1), sim::GeneratedDocumentText("reuse20", 20, false));
  EXPECT_TRUE(FailedPages(job.state).empty());
  EXPECT_EQ(testing::RequestsWithPathPrefix("/sim/content/reuse20/"), 20u);
  const std::set<std::size_t> pages = ConnectionsUnder("/sim/content/reuse20/");
  EXPECT_GE(pages.size(), 1u);
  EXPECT_LE(pages.size(), 5u);
  const std::set<std::size_t> view = ConnectionsUnder("/view/reuse20");
  EXPECT_EQ(view.size(), 1u);
  std::set<std::size_t> all = pages;
  all.insert(view.begin(), view.end());
  EXPECT_LE(all.size(), 6u);
}

TEST(ConnectionReuse, AServerClosingAfterEveryAnswerStillGivesEveryPageOnce) {
  sim::SimDocument document = sim::GeneratedDocument("closing12", 12);
  document.closeAfterEveryAnswer = true;
  Service().AddDocument(document);
  JobHarness job;
  Service().ClearRequests();
  // One attempt per page: a closed connection must never cost one.
  PageFetchPolicy policy;
  policy.attempts = 1;
  job.presenter.SetPageFetchPolicy(policy);
  job.Configure(sim::DocService::ViewAddress("closing12"), 3);
  job.Run();
  EXPECT_EQ(job.window.GetText(Control::编辑框1),
            sim::GeneratedDocumentText("closing12", 12, false));
  EXPECT_TRUE(FailedPages(job.state).empty());
  std::map<std::string, int> perPage;
  std::set<std::size_t> connections;
  for (const auto& request : Service().Requests()) {
    if (request.Path().rfind("/sim/content/closing12/", 0) != 0) continue;
    ++perPage[request.Path()];
    connections.insert(request.connection);
  }
  EXPECT_EQ(perPage.size(), 12u);
  for (const auto& [path, count] : perPage) EXPECT_EQ(count, 1) << path;
  EXPECT_EQ(connections.size(), 12u) << "the server closed every connection after one answer";
}

}  // namespace
}  // namespace tessaly
