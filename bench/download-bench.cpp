// A whole download against the local file server, measured against the floor
// that the 10 ms pause per claim sets (about 100 ranges a second).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "download/range-plan.h"
#include "download/segmented-downloader.h"
#include "file-server.h"
#include "support/file-system.h"
#include "test-server.h"

namespace tessaly {
namespace {

// Seconds and microseconds are summed separately. For example, 1 s 600000 µs user plus 0 s 500000
// µs system gives 1 + 1.1 = 2.1 s.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is taken as kibibytes. It is the peak over the whole process, so earlier benchmark
// cases count too.
double PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Download(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto threads = static_cast<std::int32_t>(state.range(1));
  sim::TestServer server{sim::TestServer::Options{true, false}};
  if (!server.Start()) {
    state.SkipWithError("no local server");
    return;
  }
  sim::FileServer files(server);
  sim::ServedFile file;
  file.content.resize(size);
  // The bytes follow a simple wrapping pattern, so the content is not all zeros.
  for (std::size_t i = 0; i < size; ++i) file.content[i] = static_cast<char>(i * 7 + 1);
  // Without a validator the file would come in one GET, not in ranges.
  file.lastModified = true;
  const std::string address = files.Serve("/bench/x.txt", std::move(file));
  const Text folder = MakePrivateTempDirectory("tessaly-bench-");

  // The floor is the plan's range count times 10 ms. For example, a plan of 100 ranges gives a
  // floor of 1 s.
  const double ranges = static_cast<double>(
      BuildRangePlan(static_cast<std::int64_t>(size), kDefaultBlockSize).size());
  const double floorSeconds = ranges * 0.010;
  double wall = 0;
  double cpu = 0;
  bool ok = true;
  // Each iteration builds a fresh task and downloader and polls every 2 ms until the phase is Done
  // or Failed.
  for (auto _ : state) {
    DownloadTaskState task;
    SegmentedDownloader downloader(task);
    downloader.Configure({address, folder, threads});
    const double cpuBefore = CpuSeconds();
    const auto begun = std::chrono::steady_clock::now();
    downloader.Start();
    DownloadStatus status = downloader.QueryStatus();
    while (status.phase != DownloadPhase::Done && status.phase != DownloadPhase::Failed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      status = downloader.QueryStatus();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    cpu += CpuSeconds() - cpuBefore;
    wall += seconds;
    // Needed because of UseManualTime: only the download, not the setup, is timed.
    state.SetIterationTime(seconds);
    ok = ok && status.phase == DownloadPhase::Done &&
         status.BytesDone64() == static_cast<std::int64_t>(size);
    // Removed so the next iteration writes its file afresh.
    DeleteFile(status.filePath);
  }
  if (!ok) state.SkipWithError("download did not complete");
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_s"] = floorSeconds;
  // Average wall time over the floor. For example, 2 s against a 1 s floor gives 2.0.
  state.counters["vs_floor"] = wall / n / floorSeconds;
  // CPU of the whole process, the in-process server included.
  state.counters["cpu_pct"] = cpu / wall * 100.0;
  state.counters["peak_MiB"] = PeakMemoryMiB();
  state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
  server.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(ToSystemPath(folder), ignored);
}

// Six cases, 1 MiB and 10 MiB each with 1, 8 and 20 threads, one iteration each, reported in
// milliseconds.
BENCHMARK(BM_Download)
    ->ArgNames({"bytes", "threads"})
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 8})
    ->Args({1 << 20, 20})
    ->Args({10 << 20, 1})
    ->Args({10 << 20, 8})
    ->Args({10 << 20, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
