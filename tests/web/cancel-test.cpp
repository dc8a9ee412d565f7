/*
 * Checks that a cancel token ends each network path promptly and that it stops requests before
 * they start. Each transfer runs on a worker thread that installs its own token through a scoped
 * guard. The test waits until the server has recorded the request, then cancels and times how long
 * the transfer takes to return. The other tests check the token itself: guards nest and restore
 * the previous token, and wakers run on every Cancel call. A removed waker does not run, and one
 * added to a token that is already cancelled runs at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "web-test-server.h"
#include "web/cancel-token.h"
#include "web/http-object-request.h"
#include "web/remote-content-length.h"
#include "web/request-object.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::SecondsSince;
using testing::WebTest;

class CancelTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    // /stall never answers, so a transfer to it can only end by its time-out or by a cancel.
    server().Route("/stall", [](const RecordedRequest&) { return ScriptedReply::Stall(); });
    // /half sends its headers and the first 100 of 5000 body bytes, then stalls, so the cancel
    // lands partway through reading a body.
    server().Route("/half", [](const RecordedRequest&) {
      ScriptedReply reply = ScriptedReply::Ok(std::string(5000, 'h'));
      reply.kind = ScriptedReply::Kind::kStallAfterHeaders;
      reply.stallAfterBytes = 100;
      return reply;
    });
  }
};

// Runs `transfer` on a thread with its own token, cancels once the server has
// seen the request, and returns how long the transfer took to give up.
double SecondsToStop(sim::TestServer& server, const std::function<void()>& transfer) {
  auto token = MakeCancelToken();
  std::promise<std::chrono::steady_clock::time_point> ended;
  auto endedAt = ended.get_future();
  // Counting from the current total lets the wait below see only this transfer's request, because
  // the server keeps the requests from earlier paths.
  const std::size_t before = server.RequestCount();
  std::thread worker([&] {
    // The guard makes the token current on the worker thread for the transfer's whole run; the
    // test thread itself has no token.
    ScopedCancelToken guard(token);
    transfer();
    ended.set_value(std::chrono::steady_clock::now());
  });
  EXPECT_TRUE(server.WaitForRequests(before + 1, std::chrono::milliseconds(5000)));
  // Gives the transfer time to settle into waiting on the reply after the server has seen its
  // request.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Still waiting on the network, so the time below is the cancellation's.
  EXPECT_EQ(endedAt.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  const auto cancelledAt = std::chrono::steady_clock::now();
  token->Cancel();
  // The 40 s limit lies far past the 5 s the caller allows, so a transfer that ignores the cancel
  // still ends the wait here instead of hanging the test.
  const bool finished = endedAt.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
  EXPECT_TRUE(finished);
  worker.join();
  // When the transfer did not end, 99 s is returned so that the caller's under-5 s check fails as
  // well.
  return finished ? std::chrono::duration<double>(endedAt.get() - cancelledAt).count() : 99.0;
}

TEST_F(CancelTest, EveryPathStopsPromptly) {
  const std::string stall = base() + "/stall";
  const std::string half = base() + "/half";
  const std::vector<std::pair<std::string, std::function<void()>>> paths = {
      {"page", [&] { EXPECT_EQ(WebPageRequest({.address = stall}).body, ""); }},
      {"page https",
       [&] { EXPECT_EQ(WebPageRequest({.address = "https://wenku.baidu.com/stall"}).body, ""); }},
      {"page mid-body", [&] { EXPECT_EQ(WebPageRequest({.address = half}).body, ""); }},
      {"object",
       [&] {
         // The final -1 is the time-out in seconds; -1 keeps the request object's own time-outs,
         // so only the cancel can end the call early.
         EXPECT_EQ(HttpObjectRequest(stall, 0, {}, {}, nullptr, nullptr, nullptr, nullptr, false,
                                     {}, {}, -1),
                   "");
       }},
      {"object wait",
       [&] {
         HttpRequestObject object;
         object.Open("GET", stall, true);
         object.Send();
         // A wait of -1 has no limit of its own, so here the cancel is what makes it return false.
         EXPECT_FALSE(object.WaitForResponse(-1));
       }},
      {"content length", [&] { EXPECT_EQ(RemoteContentLength(stall), 0); }},
  };
  for (const auto& [name, transfer] : paths) {
    const double seconds = SecondsToStop(server(), transfer);
    // Without the cancel each path waits for its time-out: 15 s or more.
    EXPECT_LT(seconds, 5.0) << name;
  }
}

TEST_F(CancelTest, ACancelledThreadMakesNoRequest) {
  auto token = MakeCancelToken();
  // The token is cancelled before any request starts, so every call below must give up without
  // reaching the server.
  token->Cancel();
  ScopedCancelToken guard(token);
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("x"); });
  const PageResponse page = WebPageRequest({.address = base() + "/x", .cookies = "a=1"});
  EXPECT_FALSE(page.finished);
  EXPECT_EQ(page.body, "");
  // The cookies that were passed in come back unchanged, because no answer arrived to alter them.
  EXPECT_EQ(page.cookies, "a=1");
  EXPECT_EQ(HttpObjectRequest(base() + "/x"), "");
  EXPECT_EQ(RemoteContentLength(base() + "/x"), 0);
  EXPECT_EQ(server().RequestCount(), 0u);
}

TEST(CancelToken, GuardsNestAndRestore) {
  EXPECT_EQ(CurrentCancelToken(), nullptr);
  auto outer = MakeCancelToken();
  auto inner = MakeCancelToken();
  {
    ScopedCancelToken a(outer);
    EXPECT_EQ(CurrentCancelToken(), outer);
    {
      ScopedCancelToken b(inner);
      EXPECT_EQ(CurrentCancelToken(), inner);
      // The inner cancel marks the thread as cancelled only while its guard is current; once that
      // guard ends, the outer, uncancelled token is current again.
      inner->Cancel();
      EXPECT_TRUE(CurrentThreadCancelled());
    }
    EXPECT_EQ(CurrentCancelToken(), outer);
    EXPECT_FALSE(CurrentThreadCancelled());
  }
  EXPECT_EQ(CurrentCancelToken(), nullptr);
}

TEST(CancelToken, WakersRunOnCancelAndNotAfterRemoval) {
  CancelToken token;
  int woken = 0;
  int removed = 0;
  token.AddWaker([&] { ++woken; });
  const auto id = token.AddWaker([&] { ++removed; });
  token.RemoveWaker(id);
  // A second Cancel runs the remaining waker again, so wakers must cope with being run more than
  // once.
  token.Cancel();
  token.Cancel();
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(removed, 0);
  int late = 0;
  token.AddWaker([&] { ++late; });  // already cancelled: runs at once
  EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace tessaly
