// A body that trickles in far below 1 KiB/s ends the attempt after the
// slow-body period, on every path, long before the two-minute cap.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "web-test-server.h"
#include "web/http-object-request.h"
#include "web/request-object.h"
#include "web/transfer-limits.h"
#include "web/web-failure.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::SecondsSince;
using testing::WebTest;

class SlowBodyTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    // Two bytes a second, for ever: never idle, so only the slow-body rule
    // (or the two-minute cap) can end it.
    server().Route("/trickle", [](const RecordedRequest&) {
      ScriptedReply reply = ScriptedReply::Stream("t", std::chrono::milliseconds(500));
      reply.headers = {{"Content-Length", "100000"}};
      reply.addContentLength = false;
      return reply;
    });
  }
};

struct PathResult {
  std::string name;
  double seconds = 0;
  std::string body;
  std::string failure;
};

// The real period, 30 s: each path on a thread of its own, all at once.
TEST_F(SlowBodyTest, ATrickleOfTwoBytesASecondFailsAsStalledOnEveryPath) {
  ASSERT_EQ(CurrentTransferLimits().slowBodySeconds, 30);
  const std::string address = base() + "/trickle";
  std::vector<std::pair<std::string, std::function<std::string()>>> paths = {
      {"page request", [&] { return WebPageRequest({.address = address}).body; }},
      {"object request", [&] { return HttpObjectRequest(address); }},
      {"request object",
       [&] {
         HttpRequestObject object;
         object.Open("GET", address, false);
         object.Send();
         return object.ResponseBody();
       }},
      {"request object, waited for",
       [&] {
         HttpRequestObject object;
         object.Open("GET", address, true);
         object.Send();
         object.WaitForResponse(-1);
         return object.ResponseBody();
       }},
  };
  std::vector<PathResult> results(paths.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      results[i].name = paths[i].first;
      results[i].body = paths[i].second();
      results[i].seconds = SecondsSince(start);
      results[i].failure = LastWebFailure();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const PathResult& result : results) {
    SCOPED_TRACE(result.name);
    // The page request hands over what arrived; never the announced body.
    EXPECT_LT(result.body.size(), 100u);
    EXPECT_EQ(result.failure, "stalled (under 1024 bytes/s for 30 s)");
    // Generous both ways: not the two-minute cap, and not an idle time-out.
    EXPECT_LT(result.seconds, 60.0);
    EXPECT_GT(result.seconds, 20.0);
  }
}

// The rule is a rate, not idleness: a body that keeps moving at 1 KiB/s and
// more arrives whole however long it takes.
TEST_F(SlowBodyTest, ASteadyBodyAboveTheRateIsNotCut) {
  SetTransferLimitsForTesting({kMaxBodyBytes, kAttemptDeadlineMs, 1024, 2});
  // 4 KiB every half second, 8 KiB/s, for 3 s: longer than the period.
  server().Route("/steady", [](const RecordedRequest&) {
    ScriptedReply reply =
        ScriptedReply::Stream(std::string(4096, 's'), std::chrono::milliseconds(500));
    reply.headers = {{"Content-Length", std::to_string(4096 * 6)}};
    reply.addContentLength = false;
    return reply;
  });
  const std::string body = WebPageRequest({.address = base() + "/steady"}).body;
  SetTransferLimitsForTesting({});
  EXPECT_EQ(body, std::string(4096 * 6, 's'));
  EXPECT_EQ(LastWebFailure(), "");
}

}  // namespace
}  // namespace tessaly
