// Page pictures fetched at once but written, numbered and counted in list
// order, whatever order they arrive in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "job-harness.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::Gbk;
using testing::JobHarness;
using testing::ScratchFolder;
using testing::Service;

struct Overlap {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    const int current = ++now;
    int seen = most.load();
    while (current > seen && !most.compare_exchange_weak(seen, current)) {
    }
  }
  void Leave() { --now; }
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PictureFetch, ArrivalOutOfOrderIsWrittenAndCountedInListOrder) {
  ScratchFolder scratch("fetchorder");
  SetProgramDirectory(scratch.path().string());
  const int count = 8;
  const int failing = 3;  // its size probe passes, its fetch fails
  sim::SimDocument document = sim::GeneratedDocument("fetchorder", count);
  document.title = Gbk("乱序");
  for (int p = 1; p <= count; ++p)
    document.pages[static_cast<std::size_t>(p - 1)].imageBytes = 1500 + static_cast<std::size_t>(p);
  Service().AddDocument(document);
  const std::string prefix = "/sim/image/fetchorder/";
  // Shared with the handler, which the service keeps after the test.
  const auto fetchesShared = std::make_shared<Overlap>();
  Overlap& fetches = *fetchesShared;
  Service().Server().RoutePrefix(prefix, [fetchesShared, prefix](const RecordedRequest& request) {
    const int page = std::atoi(request.Path().substr(prefix.size()).c_str());
    const std::string png =
        sim::MakePng(1500 + static_cast<std::size_t>(page), static_cast<unsigned>(page));
    // The size probe sends no agent; the fetch does.
    if (!request.HasHeader("User-Agent")) return ScriptedReply::Ok(png, "image/png");
    fetchesShared->Enter();
    // The later a picture stands in the list, the sooner it arrives.
    std::this_thread::sleep_for(25ms * (count + 1 - page));
    fetchesShared->Leave();
    if (page == failing) return ScriptedReply::Status(404, "gone");
    return ScriptedReply::Ok(png, "image/png");
  });

  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("fetchorder"), 4, false, false, true);
  job.Run();

  EXPECT_GE(fetches.most.load(), 2) << "the pictures were fetched one after another";
  const auto folder = scratch.path() / GbkToUtf8(Text(texts::kImageRoot)) / GbkToUtf8(Gbk("乱序"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expectedNames;
  for (int p = 1; p <= count; ++p)
    if (p != failing) expectedNames.push_back(std::to_string(p) + ".png");
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(names, expectedNames) << "the picture that failed leaves its number unused";
  for (int p = 1; p <= count; ++p) {
    if (p == failing) continue;
    EXPECT_EQ(ReadFile(folder / (std::to_string(p) + ".png")),
              sim::MakePng(1500 + static_cast<std::size_t>(p), static_cast<unsigned>(p)))
        << p;
  }
  {
    std::lock_guard lock(job.state.resultMutex);
    EXPECT_EQ(job.state.result.failedImages, 1);
  }

  // The counter and the percentage advance once per picture, in list order.
  std::vector<Text> counters, percents;
  for (const Text& text : job.TextsOf(Control::标签3))
    if (text.find(Text(texts::kImageCounterMiddle)) != Text::npos) counters.push_back(text);
  for (const Text& text : job.TextsOf(Control::标签4))
    if (text.rfind(Text(texts::kSavingImages), 0) == 0 && text.size() > texts::kSavingImages.size())
      percents.push_back(text);
  std::vector<Text> expectedCounters, expectedPercents;
  for (int l = 1; l <= count; ++l) {
    expectedCounters.push_back(Text(texts::kCounterOpen) + IntegerToText(l) +
                               Text(texts::kImageCounterMiddle) + IntegerToText(count) +
                               Text(texts::kImageCounterClose));
    expectedPercents.push_back(Text(texts::kSavingImages) + IntegerToText(PercentOf(l, count)) +
                               "%");
  }
  EXPECT_EQ(counters, expectedCounters);
  EXPECT_EQ(percents, expectedPercents);
  EXPECT_EQ(job.Opened().size(), 1u);
  SetProgramDirectory("");
}

}  // namespace
}  // namespace tessaly
