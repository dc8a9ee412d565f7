// Page pictures fetched at once but written, numbered and counted in list
// order, whatever order they arrive in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content-data.h"
#include "job-harness.h"
#include "model/job-presenter.h"
#include "platform/codepage.h"
#include "support/file-names.h"
#include "support/program-directory.h"
#include "support/progress-math.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::Gbk;
using testing::HoldPage;
using testing::JobHarness;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// Tracks how many fetch handlers run at once: Enter raises now and lifts most to that value with a
// compare-exchange loop, which retries only while the stored maximum is still below the current
// count.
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
    // atoi reads the leading digits after the prefix to get the page number that the reply is
    // built for.
    const int page = std::atoi(request.Path().substr(prefix.size()).c_str());
    const std::string png =
        sim::MakePng(1500 + static_cast<std::size_t>(page), static_cast<unsigned>(page));
    // The size probe sends no agent; the fetch does.
    if (!request.HasHeader("User-Agent")) return ScriptedReply::Ok(png, "image/png");
    fetchesShared->Enter();
    // The later a picture stands in the list, the sooner it arrives.
    std::this_thread::sleep_for(25ms * (count + 1 - page));
    fetchesShared->Leave();
    // Page 3 fails only on its fetch, after its size probe has passed, so it stays in the list but
    // is never written.
    if (page == failing) return ScriptedReply::Status(404, "gone");
    return ScriptedReply::Ok(png, "image/png");
  });

  JobHarness job;
  // Four threads let several fetches overlap, so the reversed arrival order can actually occur.
  job.Configure(sim::DocService::ViewAddress("fetchorder"), 4, false, false, true);
  job.Run();

  // A maximum of at least two proves that fetches ran concurrently; fetching one at a time would
  // leave most at 1.
  EXPECT_GE(fetches.most.load(), 2) << "the pictures were fetched one after another";
  const auto folder = scratch.path() / "提取到的图片" / "乱序";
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
    // The 404 picture is the only failure, read under the mutex that guards the result.
    EXPECT_EQ(job.state.result.failedImages, 1);
  }

  // The counter and the percentage advance once per picture, in list order.
  std::vector<Text> counters, percents;
  // Only label texts that carry a counter or a percentage after the prefix are kept, and the bare
  // prefix is skipped. Percents are k/8 rounded half up: 3/8 = 37.5 gives 38, 5/8 = 62.5 gives 63
  // and 7/8 = 87.5 gives 88.
  for (const Text& text : job.TextsOf(Control::标签3))
    if (text.find(Gbk("张/共")) != Text::npos) counters.push_back(text);
  for (const Text& text : job.TextsOf(Control::标签4))
    if (text.rfind(Gbk("正在提取图片..."), 0) == 0 && text != Gbk("正在提取图片..."))
      percents.push_back(text);
  const std::vector<Text> expectedCounters = {Gbk("（第1张/共8张）"), Gbk("（第2张/共8张）"),
                                              Gbk("（第3张/共8张）"), Gbk("（第4张/共8张）"),
                                              Gbk("（第5张/共8张）"), Gbk("（第6张/共8张）"),
                                              Gbk("（第7张/共8张）"), Gbk("（第8张/共8张）")};
  const std::vector<Text> expectedPercents = {
      Gbk("正在提取图片...13%"), Gbk("正在提取图片...25%"), Gbk("正在提取图片...38%"),
      Gbk("正在提取图片...50%"), Gbk("正在提取图片...63%"), Gbk("正在提取图片...75%"),
      Gbk("正在提取图片...88%"), Gbk("正在提取图片...100%")};
  // The counter reaches all eight values, failed page 3 included, so it advances once per picture
  // whether or not that picture was saved.
  EXPECT_EQ(counters, expectedCounters);
  EXPECT_EQ(percents, expectedPercents);
  EXPECT_EQ(job.Opened().size(), 1u);
  // The program directory is reset so that later tests do not write into this scratch folder.
  SetProgramDirectory("");
}

// Pages 1 to `count`: the first `large` pictures pass the size test, the rest
// do not. Size probes (no agent) are answered at once; fetches are counted.
struct PictureRoute {
  // Counts only requests that carry a User-Agent, which are fetches; size probes are not counted.
  std::atomic<int> fetches{0};
};

std::shared_ptr<PictureRoute> RoutePictures(const std::string& id, int large) {
  const auto route = std::make_shared<PictureRoute>();
  const std::string prefix = "/sim/image/" + id + "/";
  Service().Server().RoutePrefix(prefix, [route, prefix, large](const RecordedRequest& request) {
    const int page = std::atoi(request.Path().substr(prefix.size()).c_str());
    // Pages up to `large` get 1500-byte pictures and the rest get 600-byte ones, which fail the
    // job's size test.
    const std::size_t size = page <= large ? 1500 : 600;
    if (request.HasHeader("User-Agent")) ++route->fetches;
    return ScriptedReply::Ok(sim::MakePng(size, static_cast<unsigned>(page)), "image/png");
  });
  return route;
}

TEST(PictureFetch, SizedAndFetchedWhileThePageTextIsStillComing) {
  ScratchFolder scratch("fetchahead");
  SetProgramDirectory(scratch.path().string());
  const int count = 6;
  const int large = 3;
  sim::SimDocument document = sim::GeneratedDocument("fetchahead", count);
  document.title = Gbk("先取");
  Service().AddDocument(document);
  const auto pictures = RoutePictures("fetchahead", large);
  // The last page answers only once every kept picture has been fetched.
  const auto held = HoldPage(document, count, [pictures] { return pictures->fetches >= large; });

  JobHarness job;
  job.Configure(sim::DocService::ViewAddress("fetchahead"), 3, false, false, true);
  job.Run();

  EXPECT_FALSE(held->heldOut) << "the pictures waited for the page text";
  EXPECT_EQ(pictures->fetches.load(), large) << "each kept picture fetched once";
  // The text, then the line that names the pictures' folder.
  ASSERT_FALSE(job.state.result.imageFolder.empty());
  // The edit box shows the page text, a line break and then the folder line, with the PDF name
  // taken from the title.
  EXPECT_EQ(job.window.GetText(Control::编辑框1),
            sim::GeneratedDocumentText("fetchahead", count, false) + "\r\n" +
                Utf8ToGbk("图片已保存到：") + PathForDisplay(job.state.result.imageFolder) +
                Utf8ToGbk("；PDF：先取.pdf"));
  TextList kept;
  for (int p = 1; p <= large; ++p) kept.push_back(sim::DocService::ImageAddress(document, p));
  // Only the first three addresses pass the size test; the 600-byte pictures are dropped from the
  // list and never fetched, so 4.png does not exist.
  EXPECT_EQ(job.state.ImageAddressList, kept);
  const auto folder = scratch.path() / GbkToUtf8(Text(texts::kImageRoot)) / GbkToUtf8(Gbk("先取"));
  for (int p = 1; p <= large; ++p)
    EXPECT_EQ(ReadFile(folder / (std::to_string(p) + ".png")),
              sim::MakePng(1500, static_cast<unsigned>(p)))
        << p;
  EXPECT_FALSE(std::filesystem::exists(folder / (std::to_string(large + 1) + ".png")));
  EXPECT_EQ(job.Opened().size(), 1u);
  SetProgramDirectory("");
}

TEST(PictureFetch, AStopDuringThePageTextEndsThePicturesUnsaved) {
  ScratchFolder scratch("fetchstop");
  SetProgramDirectory(scratch.path().string());
  const int count = 6;
  const int threads = 2;
  sim::SimDocument document = sim::GeneratedDocument("fetchstop", count);
  Service().AddDocument(document);
  const auto pictures = RoutePictures("fetchstop", count);
  JobHarness job;
  // A stop lets the busy workers finish their pages. (Only this test asks for
  // that page, so the handler kept by the service never outlives `job` in use.)
  const auto held = HoldPage(document, count, [&job] { return job.state.stopRequested.load(); });

  job.Configure(sim::DocService::ViewAddress("fetchstop"), threads, false, false, true);
  job.presenter.ClickExtractButton();
  // Fetched ahead, but no further ahead than the thread count.
  ASSERT_TRUE(WaitUntil([&] { return pictures->fetches >= threads; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pictures->fetches.load(), threads);
  EXPECT_FALSE(held->answered);

  // The stop releases the held page; after the job ends and another 300 ms pass, the fetch count
  // must be unchanged and the scratch folder empty, so pictures already fetched were dropped
  // rather than saved.
  job.presenter.StopJob();
  job.presenter.WaitForJob();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pictures->fetches.load(), threads) << "pictures were fetched after the stop";
  EXPECT_TRUE(scratch.Entries().empty()) << "something was saved after the stop";
  EXPECT_TRUE(job.Opened().empty());
  SetProgramDirectory("");
}

}  // namespace
}  // namespace tessaly
