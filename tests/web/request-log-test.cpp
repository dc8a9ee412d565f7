/*
 * Tests the hook set by SetRequestObserver, which receives one RequestRecord for each finished
 * HttpObjectRequest transfer, carrying the method, the final address, the status, the elapsed
 * milliseconds and the failure text. The first test runs a redirect, an error, a POST and a
 * refused connection one after another, then checks that clearing the observer stops reports. The
 * second test issues requests from eight threads and swaps the observer while they run, requiring
 * each transfer to be reported exactly once.
 */
#include "web/request-log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web-test-server.h"
#include "web/http-object-request.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::WebTest;

class RequestLogTest : public WebTest {
 protected:
  void TearDown() override { SetRequestObserver(nullptr); }
};

TEST_F(RequestLogTest, EveryFinishedTransferIsToldOnceWithMethodAddressStatusAndTime) {
  server().Route("/log/ok", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok("fine");
    // The 60 ms delay gives the elapsed-time check below something to measure. That check accepts
    // 50 ms or more, leaving 10 ms of slack.
    reply.delay = std::chrono::milliseconds(60);
    return reply;
  });
  server().Route("/log/moved", [this](const RecordedRequest&) {
    return ScriptedReply::Redirect(302, base() + "/log/ok");
  });
  server().Route("/log/gone", [](const RecordedRequest&) { return ScriptedReply::Status(404); });
  std::mutex mutex;
  std::vector<RequestRecord> records;
  // The lock guards the vector in case reports arrive on a thread other than the test's.
  SetRequestObserver([&](const RequestRecord& record) {
    std::lock_guard lock(mutex);
    records.push_back(record);
  });

  int status = 0;
  // As the records below show, the second argument picks the method: 0 gives GET, 2 gives HEAD,
  // and 1 gives POST with body "a=1". The last pointer receives the final status.
  HttpObjectRequest(base() + "/log/moved", 0, {}, {}, nullptr, nullptr, nullptr, &status);
  EXPECT_EQ(status, 200);
  HttpObjectRequest(base() + "/log/gone", 2);
  HttpObjectRequest(base() + "/log/ok", 1, "a=1");
  // Nothing is expected to listen on loopback port 1, so the record should carry status 0 and the
  // failure text "connection refused".
  HttpObjectRequest("http://127.0.0.1:1/refused");

  ASSERT_EQ(records.size(), 4u);
  // A followed redirect is one transfer, told by where it ended.
  EXPECT_EQ(records[0].method, "GET");
  EXPECT_EQ(records[0].address, base() + "/log/ok");
  EXPECT_EQ(records[0].status, 200);
  EXPECT_GE(records[0].milliseconds, 50);
  EXPECT_EQ(records[0].failure, "");
  EXPECT_EQ(records[1].method, "HEAD");
  EXPECT_EQ(records[1].status, 404);
  EXPECT_EQ(records[2].method, "POST");
  EXPECT_EQ(records[2].status, 200);
  EXPECT_EQ(records[3].address, "http://127.0.0.1:1/refused");
  EXPECT_EQ(records[3].status, 0);
  EXPECT_EQ(records[3].failure, "connection refused");

  SetRequestObserver(nullptr);
  // After clearing, RequestObserved reports false and the next transfer adds no record, so the
  // count stays at 4.
  EXPECT_FALSE(RequestObserved());
  HttpObjectRequest(base() + "/log/gone");
  EXPECT_EQ(records.size(), 4u);
}

TEST_F(RequestLogTest, TransfersOnManyThreadsAreEachToldOnce) {
  server().RoutePrefix("/par/", [](const RecordedRequest&) { return ScriptedReply::Ok("x"); });
  std::mutex mutex;
  std::vector<std::string> addresses;
  SetRequestObserver([&](const RequestRecord& record) {
    std::lock_guard lock(mutex);
    addresses.push_back(record.address);
  });
  // Eight threads times ten requests gives 80 distinct addresses, each of the form "/par/t-i".
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::string> expected;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i)
      expected.push_back(base() + "/par/" + std::to_string(t) + "-" + std::to_string(i));
    // t is captured by value so each thread builds only its own ten addresses.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i)
        HttpObjectRequest(base() + "/par/" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  // Replacing the listener while workers report to it is safe.
  SetRequestObserver([&](const RequestRecord& record) {
    // Both observers append to the same vector under the same lock, so a transfer reported to
    // either one is counted. A lost or doubled report makes the comparison below fail.
    std::lock_guard lock(mutex);
    addresses.push_back(record.address);
  });
  for (auto& thread : threads) thread.join();
  // Sorting both lists removes the arbitrary order of the threads. Equality then means every
  // address was reported exactly once.
  std::sort(addresses.begin(), addresses.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(addresses, expected);
}

}  // namespace
}  // namespace tessaly
