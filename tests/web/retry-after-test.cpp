// 429 and 503 with Retry-After: the wait the server names (at most 60 s), then
// the request once more; a stop ends the wait at once.
#include "web/retry-after.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "web-test-server.h"
#include "web/cancel-token.h"
#include "web/http-object-request.h"
#include "web/web-failure.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::SecondsSince;
using testing::WebTest;

// A wait is returned only for 429 and 503. Using the commented time as now, "08:49:47 GMT" is 10 s
// later and gives 10000ms.
TEST(RetryAfterWait, SecondsOrADateOnlyFor429And503) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  EXPECT_EQ(RetryAfterWait(503, "1", now), 1000ms);
  // Spaces around the number are ignored.
  EXPECT_EQ(RetryAfterWait(429, " 7 ", now), 7000ms);
  EXPECT_EQ(RetryAfterWait(503, "0", now), 0ms);
  // Any wait is capped at 60 s. A number too large for any integer is capped as well, not treated
  // as invalid.
  EXPECT_EQ(RetryAfterWait(503, "120", now), 60000ms);
  EXPECT_EQ(RetryAfterWait(503, "99999999999999999999", now), 60000ms);
  EXPECT_EQ(RetryAfterWait(503, "Sun, 06 Nov 1994 08:49:47 GMT", now), 10000ms);
  // The weekday-dash date is 15 s after now, and the form without a zone is 2 s after it.
  EXPECT_EQ(RetryAfterWait(429, "Sunday, 06-Nov-94 08:49:52 GMT", now), 15000ms);
  EXPECT_EQ(RetryAfterWait(503, "Sun Nov  6 08:49:39 1994", now), 2000ms);
  // A date already past gives 0. A date one day ahead hits the 60 s cap.
  EXPECT_EQ(RetryAfterWait(503, "Sun, 06 Nov 1994 08:00:00 GMT", now), 0ms);
  EXPECT_EQ(RetryAfterWait(503, "Mon, 07 Nov 1994 08:49:37 GMT", now), 60000ms);
  // An empty, non-numeric or negative value yields no wait at all, and so does any status other
  // than 429 or 503.
  EXPECT_EQ(RetryAfterWait(503, "", now), std::nullopt);
  EXPECT_EQ(RetryAfterWait(503, "later", now), std::nullopt);
  EXPECT_EQ(RetryAfterWait(503, "-5", now), std::nullopt);
  EXPECT_EQ(RetryAfterWait(500, "1", now), std::nullopt);
  EXPECT_EQ(RetryAfterWait(200, "1", now), std::nullopt);
}

class RetryAfterTest : public WebTest {
 protected:
  // The first answer to `path` is `status` with `retryAfter` (none when
  // empty), every later one 200 "ok".
  void RouteBusy(const std::string& path, int status, const std::string& retryAfter) {
    // The counter lives in a shared atomic so every copy of the handler sees the same count even
    // under concurrent calls. fetch_add returns the old value, so only the first call, which sees
    // 0, is answered as busy.
    auto seen = std::make_shared<std::atomic<int>>(0);
    server().Route(path, [=](const RecordedRequest&) {
      if (seen->fetch_add(1) > 0) return ScriptedReply::Ok("ok");
      ScriptedReply reply = ScriptedReply::Status(status, "busy");
      if (!retryAfter.empty()) reply.headers = {{"Retry-After", retryAfter}};
      return reply;
    });
  }
};

TEST_F(RetryAfterTest, PageRequestWaitsAsAskedAndAsksOnceMore) {
  RouteBusy("/busy", 503, "1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WebPageRequest({.address = base() + "/busy"}).body, "ok");
  // At least 0.9 s shows the one-second wait was kept, and two requests show exactly one retry.
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_EQ(server().RequestCount(), 2u);
}

TEST_F(RetryAfterTest, ObjectRequestWaitsAsAskedAndAsksOnceMore) {
  RouteBusy("/busy", 429, "1");
  int status = 0;
  // The object request retries in the same way, and the status reports the final 200 rather than
  // the 429.
  EXPECT_EQ(HttpObjectRequest(base() + "/busy", 0, {}, {}, nullptr, nullptr, nullptr, &status),
            "ok");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server().RequestCount(), 2u);
}

TEST_F(RetryAfterTest, WithoutRetryAfterTheAnswerStandsAtOnce) {
  RouteBusy("/page", 429, "");
  RouteBusy("/object", 503, "");
  // Status 500 is not retried even when Retry-After is present.
  RouteBusy("/other", 500, "1");
  EXPECT_EQ(WebPageRequest({.address = base() + "/page"}).body, "busy");
  int status = 0;
  EXPECT_EQ(HttpObjectRequest(base() + "/object", 0, {}, {}, nullptr, nullptr, nullptr, &status),
            "busy");
  EXPECT_EQ(status, 503);
  EXPECT_EQ(WebPageRequest({.address = base() + "/other"}).body, "busy");
  // Three requests, one per route, so none of the three busy answers was retried.
  EXPECT_EQ(server().RequestCount(), 3u);
}

TEST_F(RetryAfterTest, OnlyOnce) {
  server().Route("/always", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Status(503, "busy");
    // A zero wait still permits only one retry: two requests in all, and the second busy answer is
    // returned as is.
    reply.headers = {{"Retry-After", "0"}};
    return reply;
  });
  EXPECT_EQ(WebPageRequest({.address = base() + "/always"}).body, "busy");
  EXPECT_EQ(server().RequestCount(), 2u);
}

// A stop during a long wait ends it at once, and nothing is asked again.
TEST_F(RetryAfterTest, ACancelEndsTheWait) {
  // A 50 s wait is long enough that only the cancel can end it inside the 10 s check below.
  RouteBusy("/page", 503, "50");
  RouteBusy("/object", 429, "50");
  // Each path becomes its own std::string, so the lambda's comparison with "/page" compares text.
  for (const std::string path : {"/page", "/object"}) {
    SCOPED_TRACE(path);
    server().ClearRequests();
    auto token = MakeCancelToken();
    std::promise<std::chrono::steady_clock::time_point> ended;
    auto endedAt = ended.get_future();
    std::thread worker([&] {
      // The guard is set up inside the worker, around the request it is meant to stop.
      ScopedCancelToken guard(token);
      if (path == "/page")
        WebPageRequest({.address = base() + path}).body;
      else
        HttpObjectRequest(base() + path);
      EXPECT_EQ(LastWebFailure(), "cancelled");
      ended.set_value(std::chrono::steady_clock::now());
    });
    // Once the first busy answer has gone out, the worker is in its 50 s wait.
    ASSERT_TRUE(server().WaitForRequests(1, 5000ms));
    // Answered and waiting: the request is done, the wait is what remains.
    EXPECT_EQ(endedAt.wait_for(200ms), std::future_status::timeout);
    const auto cancelledAt = std::chrono::steady_clock::now();
    token->Cancel();
    // Ten seconds is well below the 50 s wait, so ending in time proves the cancel cut the wait
    // short.
    const bool finished = endedAt.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(finished);
    worker.join();
    if (finished) {
      EXPECT_LT(std::chrono::duration<double>(endedAt.get() - cancelledAt).count(), 10.0);
    }
    // Only the first request was sent, so the cancel also prevented the retry.
    EXPECT_EQ(server().RequestCount(), 1u);
  }
}

}  // namespace
}  // namespace tessaly
