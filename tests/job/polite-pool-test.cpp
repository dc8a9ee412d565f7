// The pools of requests a job sends to the service beside its page workers
// (the batch view pages, the picture sizes, the pictures) start their threads
// as the page workers do, a pause apart, and hold no more connections than
// the job has threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "event-log.h"
#include "job-harness.h"
#include "job/job.h"
#include "web/paced-threads.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::ConnectionSpan;
using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::EventLog;
using testing::ScratchFolder;
using testing::Service;

enum Pool { kBatch, kSize, kFetch, kPoolCount };
const char* const kPoolNames[] = {"batch view pages", "picture sizes", "pictures"};

// Holds the first answers of each pool until it has opened `want`
// connections (at most 10 s), so that every thread the pool may start is
// started, however fast loopback answers.
struct PoolHold {
  explicit PoolHold(std::size_t want) : want(want) {}
  void Wait(Pool pool, std::size_t connection) {
    std::unique_lock lock(mutex);
    seen[pool].insert(connection);
    changed.notify_all();
    changed.wait_for(lock, 10s, [&] { return seen[pool].size() >= want; });
  }
  const std::size_t want;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::size_t> seen[kPoolCount];
};

// The most of `spans` open at one time.
std::size_t MostOpenAtOnce(const std::vector<ConnectionSpan>& spans) {
  std::vector<std::pair<Clock::time_point, int>> edges;
  const Clock::time_point now = Clock::now();
  for (const ConnectionSpan& span : spans) {
    edges.emplace_back(span.opened, 1);
    edges.emplace_back(span.open ? now : span.closed, -1);
  }
  // A close at the very instant of an open counts first.
  std::sort(edges.begin(), edges.end());
  std::size_t open = 0, most = 0;
  for (const auto& [when, step] : edges) {
    open = static_cast<std::size_t>(static_cast<long>(open) + step);
    most = std::max(most, open);
  }
  return most;
}

// The k-th connection of a pool (from 0) cannot open before its thread was
// started, k pauses after the pool began, which was after `before`.
void ExpectPaced(std::vector<ConnectionSpan> spans, Clock::time_point before, const char* pool) {
  std::sort(spans.begin(), spans.end(),
            [](const ConnectionSpan& a, const ConnectionSpan& b) { return a.opened < b.opened; });
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(spans[k].opened - before);
    EXPECT_GE(after, kThreadStartPause * static_cast<long>(k))
        << pool << ": connection " << k + 1 << " of " << spans.size() << " opened " << after.count()
        << " ms after the pool could begin";
  }
}

TEST(PolitePools, EachPoolStartsItsThreadsAPauseApartAndKeepsToTheThreadCount) {
  ScratchFolder scratch("politepools");
  const int threads = 3;
  const int pages = 160;  // three batch view pages after the first
  const std::string id = "politepools";
  sim::SimDocument document = sim::GeneratedDocument(id, pages);
  for (sim::SimPage& page : document.pages) page.imageBytes = 1500;
  Service().AddDocument(document);
  const auto shared = std::make_shared<sim::SimDocument>(document);
  const auto hold = std::make_shared<PoolHold>(static_cast<std::size_t>(threads));
  Service().Server().Route("/view/" + id + ".html", [shared, hold](const RecordedRequest& request) {
    const std::string query = request.Query();
    const std::size_t pn = query.find("pn=");
    const int first = pn == std::string::npos ? 1 : std::atoi(query.c_str() + pn + 3);
    if (first > 1) hold->Wait(kBatch, request.connection);
    return ScriptedReply::Ok(sim::DocService::ViewPage(*shared, first), "text/html; charset=gbk");
  });
  const std::string images = "/sim/image/" + id + "/";
  Service().Server().RoutePrefix(images, [images, hold](const RecordedRequest& request) {
    const int page = std::atoi(request.Path().substr(images.size()).c_str());
    // The size probe sends no agent; the fetch does.
    hold->Wait(request.HasHeader("User-Agent") ? kFetch : kSize, request.connection);
    return ScriptedReply::Ok(sim::MakePng(1500, static_cast<unsigned>(page)), "image/png");
  });

  Service().ExportEnvironment();
  ReloadWebSettingsForTesting();
  EventLog log;
  Job job(log);
  JobSettings settings;
  settings.address = sim::DocService::ViewAddress(id);
  settings.threads = threads;
  settings.extractImages = true;
  settings.outputRoot = scratch.path().string();
  ASSERT_TRUE(job.Start(settings));
  job.Wait();
  const auto finished = log.Of<FinishedEvent>();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].outcome, JobOutcome::Done);
  EXPECT_EQ(finished[0].pictureAddresses.size(), static_cast<std::size_t>(pages));

  // Which pool each of the job's connections served, and when each pool could begin.
  std::map<std::size_t, std::set<int>> served;  // connection -> kinds (a Pool, or -1 the view page)
  Clock::time_point viewAsked{}, lastBatch{}, lastSize{};
  for (const RecordedRequest& request : Service().Requests()) {
    const std::string path = request.Path();
    if (path == "/view/" + id + ".html") {
      const bool batch = request.Query().find("pn=") != std::string::npos;
      served[request.connection].insert(batch ? kBatch : -1);
      if (batch)
        lastBatch = std::max(lastBatch, request.arrived);
      else
        viewAsked = std::max(viewAsked, request.arrived);
    } else if (path.rfind(images, 0) == 0) {
      const bool fetch = request.HasHeader("User-Agent");
      served[request.connection].insert(fetch ? kFetch : kSize);
      if (!fetch) lastSize = std::max(lastSize, request.arrived);
    }
  }
  std::vector<ConnectionSpan> pool[kPoolCount];
  std::vector<ConnectionSpan> viewAndBatch;
  for (const ConnectionSpan& span : Service().Server().Connections()) {
    const auto kinds = served.find(span.number);
    if (kinds == served.end()) continue;
    for (int kind : kinds->second)
      if (kind >= 0) pool[kind].push_back(span);
    if (kinds->second.count(-1) || kinds->second.count(kBatch)) viewAndBatch.push_back(span);
  }

  for (int p = 0; p < kPoolCount; ++p) {
    SCOPED_TRACE(kPoolNames[p]);
    EXPECT_EQ(pool[p].size(), static_cast<std::size_t>(threads));
    EXPECT_LE(MostOpenAtOnce(pool[p]), static_cast<std::size_t>(threads));
  }
  EXPECT_LE(MostOpenAtOnce(viewAndBatch), static_cast<std::size_t>(threads))
      << "the view page's connection stayed open beside every batch thread";
  ExpectPaced(pool[kBatch], viewAsked, kPoolNames[kBatch]);
  ExpectPaced(pool[kSize], lastBatch, kPoolNames[kSize]);
  ExpectPaced(pool[kFetch], lastSize, kPoolNames[kFetch]);
}

}  // namespace
}  // namespace tessaly
