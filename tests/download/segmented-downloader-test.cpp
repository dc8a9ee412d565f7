/*
 * Drives SegmentedDownloader through its whole life: Configure, Start, QueryStatus, Pause, Resume,
 * Cancel, Abort and destruction. Every downloader here is built on the fixture's task_, so objects
 * made from one task, and copies of them, read and steer the same state. The tests watch the phase
 * and byte counts, the server's request log and the download folder. They also time Abort, Cancel
 * and destruction against stalled replies, expecting each to return well within the stalled
 * request's own time-out. Ended downloads ignore Pause, Resume, Cancel and Abort, and Start after
 * a Cancel runs the download again.
 */
#include <gtest/gtest.h>

#include "download-fixture.h"

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;
using TaskObject = DownloadFixture;

// A bool adds as 0 or 1, so this counts the GETs among the recorded requests.
std::size_t CountGets(const std::vector<sim::RecordedRequest>& requests) {
  std::size_t gets = 0;
  for (const auto& request : requests) gets += request.method == "GET";
  return gets;
}

TEST_F(TaskObject, StatusBeforeStartAfterStartAndAfterDone) {
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(files_.Serve("/a/x.txt", File(PatternContent(25000))), 3));
  // Before Start no size or name is known, so both counts are 0 and the path is the folder alone.
  DownloadStatus status = downloader.QueryStatus();
  EXPECT_EQ(status.phase, DownloadPhase::Idle);
  EXPECT_EQ(status.totalSize, 0);
  EXPECT_EQ(status.bytesDone, 0);
  EXPECT_EQ(status.filePath, folder_);

  downloader.Start();
  status = WaitForEnd(downloader);
  ASSERT_EQ(status.phase, DownloadPhase::Done);
  EXPECT_EQ(status.totalSize, 25000);
  EXPECT_EQ(status.bytesDone, 25000);
  EXPECT_EQ(status.ProgressPercent(), 100);
  EXPECT_EQ(status.filePath, folder_ + "x.txt");

  // After Done, Abort stops nothing and changes nothing.
  downloader.Abort();
  EXPECT_EQ(downloader.QueryStatus().phase, DownloadPhase::Done);
  EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), PatternContent(25000));

  // A second download whose probes never answer: right after Start the status
  // still shows the previous size and the folder.
  server_.Route("/stall/y.txt",
                [](const sim::RecordedRequest&) { return sim::ScriptedReply::Stall(); });
  // The same object is configured again, for an address whose every answer stalls.
  downloader.Configure(Request(server_.HttpBase() + "/stall/y.txt", 3));
  // Counting first lets the wait below look for the new download's first request rather than the
  // old ones.
  const std::size_t before = server_.RequestCount();
  downloader.Start();
  status = downloader.QueryStatus();
  // Start returns with the phase already Running, before any probe has been answered.
  EXPECT_EQ(status.phase, DownloadPhase::Running);
  EXPECT_EQ(status.bytesDone, 0);
  EXPECT_EQ(status.totalSize, 25000);
  EXPECT_EQ(status.filePath, folder_);
  // The range probe is on the wire, unanswered.
  ASSERT_TRUE(server_.WaitForRequests(before + 1, 5s));
  const auto begun = std::chrono::steady_clock::now();
  downloader.Abort();
  // Waiting the probe out would take 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptly);
  // Abort returns only once the manager thread has been joined.
  EXPECT_FALSE(task_.managerThread.joinable());
  status = downloader.QueryStatus();
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::Aborted);
}

TEST_F(TaskObject, TwoObjectsShareOneTask) {
  SegmentedDownloader first(task_);
  // copy is a copy of first, and other is built on the same task_. Configured through first,
  // started through other and watched through copy, all three report one download.
  SegmentedDownloader copy = first;
  SegmentedDownloader other(task_);
  first.Configure(Request(files_.Serve("/b/x.txt", File(PatternContent(30 * 10240))), 2));
  other.Start();
  ASSERT_TRUE(Eventually([&] { return copy.QueryStatus().bytesDone > 0; }));
  EXPECT_EQ(first.QueryStatus().phase, DownloadPhase::Running);
  const DownloadStatus end = WaitForEnd(copy);
  ASSERT_EQ(end.phase, DownloadPhase::Done);
  const DownloadStatus seen = first.QueryStatus();
  EXPECT_EQ(seen.phase, end.phase);
  EXPECT_EQ(seen.filePath, end.filePath);
  EXPECT_EQ(seen.BytesDone64(), end.BytesDone64());
  EXPECT_EQ(other.QueryStatus().filePath, folder_ + "x.txt");
}

// Counts of 0 or below become one thread, and Configure sets the block to 10240 bytes whatever the
// count.
TEST_F(TaskObject, ThreadCountOfZeroOrLessConfiguresOne) {
  SegmentedDownloader downloader(task_);
  for (int threads : {0, -3}) {
    downloader.Configure(Request("http://127.0.0.1/x.txt", threads));
    EXPECT_EQ(task_.segmentThreadCount, 1) << threads;
    EXPECT_EQ(task_.blockSize, 10240);
  }
  downloader.Configure(Request("http://127.0.0.1/x.txt", 7));
  EXPECT_EQ(task_.segmentThreadCount, 7);
}

TEST_F(TaskObject, PauseStopsProgressAndResumeRestartsIt) {
  const std::string content = PatternContent(60 * 10240);
  // Ranges after the first three are answered only once the download has been
  // paused, so it cannot end before the pause.
  auto served = std::make_shared<const sim::ServedFile>(File(content));
  auto replies = std::make_shared<sim::FileReplyState>();
  auto paused = std::make_shared<std::atomic<bool>>(false);
  // GETs whose range starts at or past 3 * 10240 = 30720 wait for the paused flag. substr(6) drops
  // bytes= and stoll reads the start up to the dash, so bytes=30720-40959 waits while
  // bytes=20480-30719 does not. HEADs pass straight through.
  server_.Route("/p/x.txt", [served, replies, paused](const sim::RecordedRequest& r) {
    const std::string range = r.Header("Range");
    if (r.method == "GET" && range.size() > 6 && std::stoll(range.substr(6)) >= 3 * 10240)
      Eventually([&] { return paused->load(); });
    return sim::FileReply(*served, *replies, r);
  });
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(server_.HttpBase() + "/p/x.txt", 3));
  downloader.Start();
  ASSERT_TRUE(Eventually([&] { return downloader.QueryStatus().bytesDone > 0; }));
  downloader.Pause();
  *paused = true;
  EXPECT_EQ(downloader.QueryStatus().phase, DownloadPhase::Paused);
  // Pause returns once no write can land; requests already sent may still arrive.
  const std::int64_t held = downloader.QueryStatus().BytesDone64();
  // The first sleep lets answers already under way arrive; after that, neither the bytes nor the
  // GET count may grow.
  std::this_thread::sleep_for(150ms);
  const std::size_t gets = CountGets(files_.RequestsFor("/p/x.txt"));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(downloader.QueryStatus().BytesDone64(), held);
  EXPECT_EQ(CountGets(files_.RequestsFor("/p/x.txt")), gets);
  EXPECT_LT(held, static_cast<std::int64_t>(content.size()));

  downloader.Resume();
  // Resume reports Resumed, not Running.
  EXPECT_EQ(downloader.QueryStatus().phase, DownloadPhase::Resumed);
  ASSERT_TRUE(Eventually([&] { return downloader.QueryStatus().BytesDone64() > held; }));
  const DownloadStatus end = WaitForEnd(downloader);
  ASSERT_EQ(end.phase, DownloadPhase::Done);
  EXPECT_EQ(ReadWholeFile(end.filePath), content);

  // Neither applies to a download that has ended.
  downloader.Pause();
  EXPECT_EQ(downloader.QueryStatus().phase, DownloadPhase::Done);
  downloader.Resume();
  EXPECT_EQ(downloader.QueryStatus().phase, DownloadPhase::Done);
}

TEST_F(TaskObject, AbortDuringATransferEndsEveryThreadPromptly) {
  sim::ServedFile file = File(PatternContent(25000));
  // The range from 10240 never gets an answer. With a 30 s range attempt time, only Abort can end
  // it soon.
  file.stallAlways = {10240};
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(files_.Serve("/abort/x.txt", file), 3));
  task_.rangeAttemptSeconds = 30;
  downloader.Start();
  // Waiting until the stalled GET is on the wire means Abort meets a segment thread blocked on it.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& request : files_.RequestsFor("/abort/x.txt")) {
      if (request.Header("Range") == "bytes=10240-20479") return true;
    }
    return false;
  }));
  const auto begun = std::chrono::steady_clock::now();
  downloader.Abort();
  // Waiting the stalled range out would take 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptly);
  EXPECT_FALSE(task_.managerThread.joinable());
  // After Abort no segment threads remain, none is counted as running, and nothing is left in the
  // folder.
  EXPECT_TRUE(task_.segmentThreads.empty());
  EXPECT_EQ(task_.runningSegments, 0);
  const DownloadStatus status = downloader.QueryStatus();
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::Aborted);
  EXPECT_TRUE(FolderListing().empty());
}

TEST_F(TaskObject, DestroyingAPausedDownloaderEndsItsThreads) {
  const std::string address = files_.Serve("/pd/x.txt", File(PatternContent(60 * 10240)));
  auto downloader = std::make_unique<SegmentedDownloader>(task_);
  downloader->Configure(Request(address, 4));
  downloader->Start();
  ASSERT_TRUE(Eventually([&] { return downloader->QueryStatus().bytesDone > 0; }));
  downloader->Pause();
  ASSERT_EQ(task_.phase.load(), DownloadPhase::Paused);
  const auto begun = std::chrono::steady_clock::now();
  // Destroying the downloader ends the paused download as Abort would: the manager is joined, the
  // segments are stopped, and the phase is Failed with Aborted.
  downloader.reset();
  // Threads left held at the gate would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptly);
  EXPECT_FALSE(task_.managerThread.joinable());
  EXPECT_EQ(task_.runningSegments, 0);
  EXPECT_EQ(task_.phase.load(), DownloadPhase::Failed);
  EXPECT_EQ(task_.failure.load(), DownloadFailure::Aborted);
}

TEST_F(TaskObject, CancelEndsInFailedAndNothingIsMovedIntoPlace) {
  const std::string content = PatternContent(60 * 10240);
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(files_.Serve("/c/x.txt", File(content)), 3));
  downloader.Start();
  ASSERT_TRUE(Eventually([&] { return downloader.QueryStatus().bytesDone > 0; }));
  downloader.Cancel();
  const DownloadStatus status = downloader.QueryStatus();
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::Cancelled);
  EXPECT_EQ(task_.runningSegments, 0);
  // 60 * 10240 bytes make 60 ranges, so fewer than 60 GETs shows Cancel stopped the download
  // before every range was asked for.
  EXPECT_LT(CountGets(files_.RequestsFor("/c/x.txt")), 60u);
  EXPECT_TRUE(FolderListing().empty());

  // Cancel on an ended download changes nothing; the state can be used again.
  downloader.Cancel();
  EXPECT_EQ(downloader.QueryStatus().failure, DownloadFailure::Cancelled);
  // Start after Cancel reuses the same configuration and runs the download to Done.
  downloader.Start();
  const DownloadStatus again = WaitForEnd(downloader);
  ASSERT_EQ(again.phase, DownloadPhase::Done);
  EXPECT_EQ(ReadWholeFile(again.filePath), content);
}

}  // namespace
}  // namespace tessaly::testing
