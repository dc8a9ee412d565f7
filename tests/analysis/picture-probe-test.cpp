// Picture sizes asked for at once: the kept pictures and their order are
// those of asking one after another, whatever order the answers come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/document-probe.h"
#include "doc-service.h"
#include "shared-service.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using sim::DocService;
using sim::RecordedRequest;
using sim::ScriptedReply;

using testing::Service;

int PageOf(const RecordedRequest& request, const std::string& prefix) {
  return std::atoi(request.Path().substr(prefix.size()).c_str());
}

// Counts the size requests in flight at once.
struct Overlap {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  std::atomic<int> requests{0};
  std::mutex mutex;
  std::map<int, int> perPage;
  void Enter(int page) {
    ++requests;
    {
      std::lock_guard lock(mutex);
      ++perPage[page];
    }
    const int current = ++now;
    int seen = most.load();
    while (current > seen && !most.compare_exchange_weak(seen, current)) {
    }
  }
  void Leave() { --now; }
};

class PictureProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
  }
};

TEST_F(PictureProbeTest, AnswersInReverseOrderKeepTheOrderOfAskingInTurn) {
  const std::vector<std::size_t> sizes = {1500, 600, 2000, 1001, 1000, 3000, 900, 1200, 5000, 1100};
  const int failing = 8;  // announces 1200 bytes but its probe fails
  sim::SimDocument document = sim::GeneratedDocument("proborder", static_cast<int>(sizes.size()));
  for (std::size_t i = 0; i < sizes.size(); ++i) document.pages[i].imageBytes = sizes[i];
  Service().AddDocument(document);
  const std::string prefix = "/sim/image/proborder/";
  // Shared with the handler, which the service keeps after the test.
  const auto overlapShared = std::make_shared<Overlap>();
  Overlap& overlap = *overlapShared;
  Service().Server().RoutePrefix(
      prefix, [overlapShared, sizes, prefix](const RecordedRequest& request) {
        const int page = PageOf(request, prefix);
        overlapShared->Enter(page);
        // The later a picture stands in the list, the sooner its answer comes.
        std::this_thread::sleep_for(20ms * (static_cast<int>(sizes.size()) + 1 - page));
        overlapShared->Leave();
        if (page == failing || page < 1 || page > static_cast<int>(sizes.size()))
          return ScriptedReply::Close();
        ScriptedReply reply = ScriptedReply::Ok(
            sim::MakePng(sizes[static_cast<std::size_t>(page - 1)], static_cast<unsigned>(page)),
            "image/png");
        return reply;
      });

  TextList expected;
  for (int page = 1; page <= static_cast<int>(sizes.size()); ++page) {
    if (sizes[static_cast<std::size_t>(page - 1)] > 1000 && page != failing)
      expected.push_back(DocService::ImageAddress(document, page));
  }
  ASSERT_EQ(expected.size(), 6u);

  ProbeOptions options;
  options.wantImages = true;
  options.probeThreads = static_cast<int>(sizes.size());
  const DocumentInfo together = DocumentProbe(DocService::ViewAddress("proborder"), options);
  EXPECT_EQ(together.imageAddresses, expected);
  {
    // Each size once; only the failing one may be asked twice, when the server
    // closed a connection kept from an earlier answer and the probe tried once
    // more on a fresh one.
    std::lock_guard lock(overlap.mutex);
    EXPECT_EQ(overlap.perPage.size(), sizes.size());
    for (const auto& [page, asked] : overlap.perPage) {
      if (page == failing)
        EXPECT_LE(asked, 2) << page;
      else
        EXPECT_EQ(asked, 1) << page;
    }
  }
  EXPECT_GE(overlap.most.load(), 2) << "the sizes were asked for one after another";

  overlap.most = 0;
  options.probeThreads = 1;
  const DocumentInfo inTurn = DocumentProbe(DocService::ViewAddress("proborder"), options);
  EXPECT_EQ(inTurn.imageAddresses, together.imageAddresses);
  EXPECT_EQ(overlap.most.load(), 1);
}

TEST_F(PictureProbeTest, AStopEndsTheAskingAndKeepsOnlyWhatCameBefore) {
  const int count = 40;
  sim::SimDocument document = sim::GeneratedDocument("probstop", count);
  for (auto& page : document.pages) page.imageBytes = 2000;
  Service().AddDocument(document);
  const std::string prefix = "/sim/image/probstop/";
  const auto overlapShared = std::make_shared<Overlap>();
  Overlap& overlap = *overlapShared;
  Service().Server().RoutePrefix(prefix, [overlapShared, prefix](const RecordedRequest& request) {
    const int page = PageOf(request, prefix);
    overlapShared->Enter(page);
    std::this_thread::sleep_for(40ms);
    overlapShared->Leave();
    return ScriptedReply::Ok(sim::MakePng(2000, static_cast<unsigned>(page)), "image/png");
  });
  ProbeOptions options;
  options.wantImages = true;
  options.probeThreads = 3;
  options.stopping = [&overlap] { return overlap.requests.load() >= 6; };
  const DocumentInfo info = DocumentProbe(DocService::ViewAddress("probstop"), options);
  EXPECT_LT(overlap.requests.load(), count);
  EXPECT_LE(info.imageAddresses.size(), static_cast<std::size_t>(overlap.requests.load()));
  for (std::size_t i = 0; i < info.imageAddresses.size(); ++i)
    EXPECT_EQ(info.imageAddresses[i], DocService::ImageAddress(document, static_cast<int>(i) + 1));
}

}  // namespace
}  // namespace tessaly
