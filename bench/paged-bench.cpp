// Paged documents on the in-process simulator, no added latency: whole jobs
// against the pacing floor, the per-page cost of a large page, peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "content-data.h"
#include "doc-service.h"
#include "generated-documents.h"
#include "job/job-state.h"
#include "job/job.h"
#include "job/page-work.h"
#include "model/job-presenter.h"
#include "pagetext/page-layout.h"
#include "support/file-system.h"
#include "web/web-settings.h"

namespace {

using namespace tessaly;

sim::DocService& Service() {
  static sim::DocService service;
  static const bool started = [] {
    const bool ok = service.Start();
    service.ExportEnvironment();
    ReloadWebSettingsForTesting();
    return ok;
  }();
  (void)started;
  return service;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The pauses the job cannot avoid: twenty starts 100 ms apart before the wait
// begins, and every claim (one per page plus each worker's last, empty one)
// holding the lock for 10 ms.
double PacingFloorSeconds(int pages, int threads) {
  const int workers = std::min(pages, threads);
  return std::max(workers * 0.100, (pages + workers) * 0.010);
}

// range(1) 1: the page contents over plain http, to show what TLS costs.
void BM_PagedJob(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int threads = 20;
  const bool plainHttp = state.range(1) == 1;
  const std::string id = (plainHttp ? "plain" : "gen") + std::to_string(pages);
  Service();
  if (plainHttp) {
    sim::SimDocument document = sim::GeneratedDocument(id, pages);
    document.contentScheme = "http";
    Service().AddDocument(document);
  }
  const Text expected = sim::GeneratedDocumentText(id, pages, false);
  double wall = 0;
  long maxRssKb = 0;
  for (auto _ : state) {
    WindowModel window;
    JobPresenter presenter{window};
    window.FillThreadCountBox();
    window.SetText(Control::编辑框2, sim::DocService::ViewAddress(id));
    window.SetSelectedIndex(Control::组合框1, threads - 1);
    const auto start = std::chrono::steady_clock::now();
    presenter.ClickExtractButton();
    presenter.WaitForJob();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wall += seconds;
    state.SetIterationTime(seconds);
    if (window.GetText(Control::编辑框1) != expected) state.SkipWithError("wrong text");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    maxRssKb = usage.ru_maxrss;
  }
  const double floor = PacingFloorSeconds(pages, threads);
  state.counters["floor_s"] = floor;
  state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
  state.counters["over_floor_pct"] =
      (wall / static_cast<double>(state.iterations()) / floor - 1.0) * 100.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(maxRssKb) / 1024.0;
}
BENCHMARK(BM_PagedJob)
    ->Args({20, 0})
    ->Args({200, 0})
    ->Args({1000, 0})
    ->Args({20, 1})
    ->Args({200, 1})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A job taken up again after it ended at half its pages, against the same job
// run whole: the first run is made to miss every page past the half (the
// service refuses them), which leaves the first half in the page cache; the
// second run, timed, asks only for the rest.
void BM_ResumedJob(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int threads = 20;
  const std::string id = "resume" + std::to_string(pages);
  const sim::SimDocument document = sim::GeneratedDocument(id, pages);
  Service().AddDocument(document);
  auto refuseLaterHalf = std::make_shared<std::atomic<bool>>(false);
  Service().Server().RoutePrefix("/sim/content/" + id + "/", [document, refuseLaterHalf, pages](
                                                                 const sim::RecordedRequest& r) {
    const int page = std::stoi(r.Path().substr(r.Path().rfind('/') + 1));
    if (*refuseLaterHalf && page > pages / 2) return sim::ScriptedReply::Status(404);
    return sim::ScriptedReply::Ok(
        sim::PageContentJson(document.pages[static_cast<std::size_t>(page - 1)], page),
        "application/json");
  });
  const Text expected = sim::GeneratedDocumentText(id, pages, false);
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("paged-bench-resume-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  struct Last : JobEvents {
    FinishedEvent finished;
    void Finished(const FinishedEvent& e) override { finished = e; }
  };
  const auto run = [&](bool resume) {
    Last events;
    Job job(events);
    JobSettings settings;
    settings.address = sim::DocService::ViewAddress(id);
    settings.threads = threads;
    settings.outputRoot = root.string();
    settings.resume = resume;
    const auto start = std::chrono::steady_clock::now();
    job.Start(settings);
    job.Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::make_pair(seconds, events.finished);
  };
  double whole = 0, resumed = 0;
  std::size_t asked = 0;
  for (auto _ : state) {
    *refuseLaterHalf = false;
    const auto full = run(false);
    if (full.second.text != expected) state.SkipWithError("wrong text in the whole run");
    whole += full.first;
    *refuseLaterHalf = true;
    run(true);
    *refuseLaterHalf = false;
    const std::size_t before = Service().Requests().size();
    const auto second = run(true);
    asked = Service().Requests().size() - before;
    if (second.second.text != expected) state.SkipWithError("wrong text in the resumed run");
    resumed += second.first;
    state.SetIterationTime(second.first);
  }
  std::filesystem::remove_all(root);
  const double n = static_cast<double>(state.iterations());
  state.counters["whole_s"] = whole / n;
  state.counters["resumed_s"] = resumed / n;
  state.counters["ratio"] = resumed / whole;
  state.counters["requests"] = static_cast<double>(asked);
}
BENCHMARK(BM_ResumedJob)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Cutting, layout and the page file of a 2000-item page, no network.
void BM_LargePageOffline(benchmark::State& state) {
  const std::string content = sim::PageContentJson(sim::LargePage(2000), 1);
  const Text folder = MakePrivateTempDirectory("paged-bench-");
  const Text path = folder + "page.txt";
  double cpu = 0;
  for (auto _ : state) {
    const double before = ThreadCpuSeconds();
    const Text text = LayoutPageItems(content);
    const Text file = PageFileText(text, PageTextOptions{true, false});
    WriteWholeFile(path, file);
    cpu += ThreadCpuSeconds() - before;
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["cpu_ms_per_page"] = cpu / static_cast<double>(state.iterations()) * 1000.0;
  DeleteFile(path);
  RemoveDirectory(folder);
}
BENCHMARK(BM_LargePageOffline)->Unit(benchmark::kMicrosecond);

// The same page through DecodePage: the fetch over loopback included, https
// (range 0) or http (range 1).
void BM_LargePageDecode(benchmark::State& state) {
  sim::SimDocument document;
  document.id = state.range(0) == 1 ? "large2000plain" : "large2000";
  if (state.range(0) == 1) document.contentScheme = "http";
  document.pages.push_back(sim::LargePage(2000));
  Service().AddDocument(document);
  JobState job;
  JobEvents events;  // nobody listens: only the decoding is timed
  JobContext ctx{job, events};
  job.PageAddressList = {sim::DocService::ContentAddress(document, 1)};
  job.pageFolder = MakePrivateTempDirectory("paged-bench-");
  job.deleteBlankLines = true;
  double cpu = 0;
  for (auto _ : state) {
    job.pageCount = 1;
    job.pagesDone = 0;
    const double before = ThreadCpuSeconds();
    if (DecodePage(ctx, 1, PageFetchPolicy{}) != PageOutcome::kText)
      state.SkipWithError("page not read");
    cpu += ThreadCpuSeconds() - before;
  }
  state.counters["cpu_ms_per_page"] = cpu / static_cast<double>(state.iterations()) * 1000.0;
  DeleteFile(PageFilePath(job, 1));
  RemoveDirectory(job.pageFolder);
}
BENCHMARK(BM_LargePageDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
