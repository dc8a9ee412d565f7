// The job's page queue: the order pages are claimed in, what a cancel and a
// close leave, and the pause every claim keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "job/job-state.h"

namespace tessaly {
namespace {

TEST(PageQueue, ClaimsInPageOrderThenNone) {
  JobState state;
  state.OpenPageQueue();
  state.FillPageQueue(4);
  std::vector<std::int32_t> claimed;
  for (int i = 0; i < 6; ++i) claimed.push_back(state.ClaimNextPage({}));
  EXPECT_EQ(claimed, (std::vector<std::int32_t>{1, 2, 3, 4, -1, -1}));
}

TEST(PageQueue, CancelledClosedOrStoppedGivesNoPage) {
  struct Case {
    const char* name;
    void (*after)(JobState&);
    bool stopped;
  };
  const Case cases[] = {
      {"cancelled", [](JobState& s) { s.CancelPendingPages(); }, false},
      {"closed", [](JobState& s) { s.ClosePageQueue(); }, false},
      {"stopped", [](JobState&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobState state;
    state.OpenPageQueue();
    state.FillPageQueue(5);
    EXPECT_EQ(state.ClaimNextPage({}), 1);
    c.after(state);
    const bool stopped = c.stopped;
    EXPECT_EQ(state.ClaimNextPage([stopped] { return stopped; }), -1);
    EXPECT_EQ(state.ClaimNextPage([stopped] { return stopped; }), -1);
  }
  // A queue never opened gives nothing either.
  JobState unopened;
  unopened.FillPageQueue(3);
  EXPECT_EQ(unopened.ClaimNextPage({}), -1);
}

TEST(PageQueue, ClaimsOfEveryThreadKeepTheirPause) {
  JobState state;
  state.OpenPageQueue();
  const int pages = 24;
  state.FillPageQueue(pages);
  std::mutex mutex;
  std::vector<std::pair<std::int32_t, std::chrono::steady_clock::time_point>> claims;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        const std::int32_t page = state.ClaimNextPage({});
        if (page < 0) return;
        const auto at = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        claims.emplace_back(page, at);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(claims.size(), static_cast<std::size_t>(pages));
  std::sort(claims.begin(), claims.end());
  for (std::size_t i = 0; i < claims.size(); ++i)
    EXPECT_EQ(claims[i].first, static_cast<std::int32_t>(i + 1)) << "each page once";
  // A claim is seen only after it returned, and a busy machine may hold a
  // thread there for a few milliseconds: single gaps can look short, so the
  // pause is checked over the whole run and on the typical gap. Pages handed
  // out of order would give negative gaps in page order and fail both.
  std::vector<std::chrono::steady_clock::duration> gaps;
  for (std::size_t i = 1; i < claims.size(); ++i)
    gaps.push_back(claims[i].second - claims[i - 1].second);
  EXPECT_GE(claims.back().second - claims.front().second,
            kClaimPause * 9 / 10 * static_cast<int>(gaps.size()));
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_GE(gaps[gaps.size() / 2], kClaimPause * 9 / 10) << "the typical gap";
}

}  // namespace
}  // namespace tessaly
