// A page worker keeps one connection for all of its pages, and a kept
// connection the server has dropped costs a new one, never the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "doc-service.h"
#include "pagetext/page-worker.h"
#include "test-server.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using sim::TestServer;

// Pages 1..count at base + "/p/<k>", claimed in turn.
class ListWork : public PageWork {
 public:
  ListWork(std::string base, int count) : base_(std::move(base)), count_(count) {}
  std::int32_t ClaimNextPage() override {
    std::lock_guard lock(mutex_);
    return next_ <= count_ ? next_++ : -1;
  }
  Text PageAddress(std::int32_t page) const override {
    return base_ + "/p/" + std::to_string(page);
  }
  PageOptions Options() const override { return {}; }
  void ReportPage(std::int32_t page, const Text& file, PageOutcome outcome) override {
    std::lock_guard lock(mutex_);
    reports_[page] = {file, outcome};
  }
  std::map<std::int32_t, std::pair<Text, PageOutcome>> Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  const std::string base_;
  const int count_;
  mutable std::mutex mutex_;
  int next_ = 1;
  std::map<std::int32_t, std::pair<Text, PageOutcome>> reports_;
};

std::string PageContent(int page) {
  sim::SimPage simPage = sim::PageFromLines({"page " + std::to_string(page)}, true);
  return sim::PageContentJson(simPage, page);
}

int PageOf(const RecordedRequest& request) { return std::atoi(request.Path().substr(3).c_str()); }

class PageConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ::setenv("TESSALY_CA_BUNDLE", server_.CaBundlePath().c_str(), 1);
    ::unsetenv("TESSALY_CONNECT_TO");
    for (const char* name : {"http_proxy", "https_proxy", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    ReloadWebSettingsForTesting();
  }

  void ExpectEveryPageRead(const ListWork& work, int count) {
    const auto reports = work.Reports();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(count));
    for (int page = 1; page <= count; ++page) {
      EXPECT_EQ(reports.at(page).second, PageOutcome::kText) << page;
      EXPECT_EQ(reports.at(page).first, "page " + std::to_string(page) + "\r\n") << page;
    }
  }

  TestServer server_;
};

TEST_F(PageConnectionTest, OneWorkerFetchesEveryPageOnOneConnection) {
  server_.RoutePrefix("/p/", [](const RecordedRequest& request) {
    return ScriptedReply::Ok(PageContent(PageOf(request)), "application/json");
  });
  ListWork work(server_.HttpsBase(), 12);
  PageWorker(work);
  ExpectEveryPageRead(work, 12);
  std::set<std::size_t> connections;
  for (const auto& request : server_.Requests()) connections.insert(request.connection);
  EXPECT_EQ(server_.RequestCount(), 12u);
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(PageConnectionTest, AKeptConnectionDroppedUnansweredCostsANewOneNotThePage) {
  // The second request on every connection finds it closed without an
  // answer, as when a server's idle time-out and the request cross.
  std::mutex mutex;
  std::map<std::size_t, int> seen;
  server_.RoutePrefix("/p/", [&](const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    if (seen[request.connection]++ > 0) return ScriptedReply::Close();
    return ScriptedReply::Ok(PageContent(PageOf(request)), "application/json");
  });
  ListWork work(server_.HttpsBase(), 6);
  // One attempt only: a dropped connection must not use up the page's attempts.
  PageWorker(work, PageFetchPolicy{1, 5.0});
  ExpectEveryPageRead(work, 6);
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex);
    for (const auto& [connection, requests] : seen) dropped += requests > 1 ? 1 : 0;
  }
  EXPECT_GE(dropped, 5u) << "every page after the first met a dropped connection";
}

}  // namespace
}  // namespace tessaly
