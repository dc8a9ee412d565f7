/*
 * Drives the segmented downloader against a simulated file server that is scripted to refuse,
 * stall or answer wrongly. Each run is checked for ending Failed with the expected
 * DownloadFailure, for leaving no file in the output folder, and for the request counts its
 * retries imply. Most files are 25000 bytes, which in ranges of 10240 makes three ranges: 0-10239,
 * 10240-20479 and 20480-24999. The stall tests shorten the timeouts in the fixture's task_ before
 * calling Download, since the downloader reads them from there.
 */
#include <gtest/gtest.h>

#include "download-fixture.h"
#include "download/work-file.h"

namespace tessaly::testing {
namespace {

using Failures = DownloadFixture;

struct FailureCase {
  const char* name;
  // A captureless lambda that changes the served file before it is served.
  void (*script)(sim::ServedFile& file);
  DownloadFailure failure;
  bool anyGet;  // whether ranged GETs are expected at all
};

const FailureCase kFastFailures[] = {
    {"no range support and a whole file shorter than its probed size",
     [](sim::ServedFile& f) {
       // The whole body is 25000 bytes while the probe announces 30000, so the single GET comes up
       // short.
       f.rangeSupport = false;
       f.announcedSize = 30000;
     },
     DownloadFailure::WholeFileLost, true},
    {"no content length", [](sim::ServedFile& f) { f.contentLength = false; },
     DownloadFailure::NoSize, false},
    // With If-Range, a 200 is the whole of another version: fetched again
    // once, the same again, and the download fails.
    {"ranges answered with 200 and the whole file",
     [](sim::ServedFile& f) { f.rangeFault = sim::ServedFile::RangeFault::kWholeFile200; },
     DownloadFailure::FileChanged, true},
    {"ranges shifted by a byte",
     [](sim::ServedFile& f) { f.rangeFault = sim::ServedFile::RangeFault::kShifted; },
     DownloadFailure::LostRanges, true},
    {"ranges one byte short",
     [](sim::ServedFile& f) { f.rangeFault = sim::ServedFile::RangeFault::kShortBody; },
     DownloadFailure::LostRanges, true},
};

TEST_F(Failures, RefusedOrWrongAnswersEndInFailedWithoutAFile) {
  int index = 0;
  for (const FailureCase& c : kFastFailures) {
    SCOPED_TRACE(c.name);
    // A path of its own per case, so RequestsFor counts only this case's requests on the shared
    // server.
    const std::string path = "/f" + std::to_string(++index) + "/x.txt";
    sim::ServedFile file = File(PatternContent(25000));
    c.script(file);
    const DownloadStatus status = Download(files_.Serve(path, file), 4);
    EXPECT_EQ(status.phase, DownloadPhase::Failed);
    EXPECT_EQ(status.failure, c.failure);
    EXPECT_FALSE(DownloadFailureText(status.failure).empty());
    // The folder is shared by every case in the loop, so each failure must leave it empty for the
    // next one.
    EXPECT_TRUE(FolderListing().empty());
    if (c.failure == DownloadFailure::LostRanges) {
      // Three rejected attempts per range, nothing written or counted.
      EXPECT_EQ(task_.lostRanges, 3);
      // Rejected ranges add nothing to the byte count.
      EXPECT_EQ(status.BytesDone64(), 0);
    }
    bool sawGet = false;
    for (const auto& request : files_.RequestsFor(path)) sawGet |= request.method == "GET";
    EXPECT_EQ(sawGet, c.anyGet);
  }
}

TEST_F(Failures, AFailedDownloadLeavesAnOlderFileAtTheFinalPath) {
  // A file already at the final name must survive a failed download unchanged.
  ASSERT_TRUE(WriteWholeFile(folder_ + "x.txt", "older"));
  sim::ServedFile file = File(PatternContent(25000));
  file.rangeFault = sim::ServedFile::RangeFault::kShifted;
  const DownloadStatus status = Download(files_.Serve("/old/x.txt", file), 2);
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(ReadWholeFile(folder_ + "x.txt"), "older");
  // Only the older file is listed, so no work file is left behind either.
  EXPECT_EQ(FolderListing(), std::vector<std::string>{"x.txt"});
}

TEST_F(Failures, SizeProbeUnansweredWithinItsTime) {
  // Five seconds by default; the test waits one.
  EXPECT_EQ(task_.headProbeSeconds, 5);
  task_.headProbeSeconds = 1;
  sim::ServedFile file = File(PatternContent(25000));
  file.stallSizeProbe = true;
  const auto begun = std::chrono::steady_clock::now();
  const DownloadStatus status = Download(files_.Serve("/slow/x.txt", file), 2);
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::SizeTimedOut);
  // The test pins this value for a size probe that timed out.
  EXPECT_EQ(status.TotalSize64(), -2);
  // At least the 1 s probe limit, and well under the 5 s default.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_TRUE(FolderListing().empty());
}

TEST_F(Failures, RangeStalledOnceIsFetchedOnTheSecondAttempt) {
  const std::string content = PatternContent(25000);
  sim::ServedFile file = File(content);
  // The range starting at byte 10240 stalls on its first request only.
  file.stallOnce = {10240};
  // Ten seconds an attempt by default; the test waits one.
  EXPECT_EQ(task_.rangeAttemptSeconds, 10);
  task_.rangeAttemptSeconds = 1;
  const auto begun = std::chrono::steady_clock::now();
  const DownloadStatus status =
      Download(files_.Serve("/once/x.txt", file), 2, std::chrono::seconds(25));
  const auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_EQ(status.phase, DownloadPhase::Done);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  // One 1 s attempt is lost before the retry succeeds.
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(4));
  int asks = 0;
  for (const auto& request : files_.RequestsFor("/once/x.txt")) {
    // 10240-20479 is the second range: 2 × 10240 − 1 = 20479.
    asks += request.Header("Range") == "bytes=10240-20479";
  }
  EXPECT_EQ(asks, 2);
}

TEST_F(Failures, RangeNeverAnsweredIsLostAndTheDownloadFails) {
  // The three attempts are what is tested, not their 10 s each.
  task_.rangeAttemptSeconds = 1;
  sim::ServedFile file = File(PatternContent(25000));
  file.stallAlways = {10240};
  const DownloadStatus status = Download(files_.Serve("/never/x.txt", file), 3);
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::LostRanges);
  // Only the stalled range is lost. The other two are fetched.
  EXPECT_EQ(task_.lostRanges, 1);
  // The other two ranges were written and counted; the lost one was not.
  EXPECT_EQ(status.BytesDone64(), 25000 - 10240);
  EXPECT_TRUE(FolderListing().empty());
  int asks = 0;
  for (const auto& request : files_.RequestsFor("/never/x.txt")) {
    asks += request.Header("Range") == "bytes=10240-20479";
  }
  // The stalled range is asked for three times before it is given up.
  EXPECT_EQ(asks, 3);
}

TEST_F(Failures, NoServerAtAllFailsAtTheRangeProbe) {
  const std::string address = server_.HttpBase() + "/x.txt";
  // The address is taken before the server stops, so it points at a port nobody answers.
  server_.Stop();
  const DownloadStatus status = Download(address, 2);
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::NoAnswer);
  // No name was ever learned, so the path is only the folder.
  EXPECT_EQ(status.filePath, folder_);
}

TEST_F(Failures, WorkFileThatCannotBeMadeCountsNothing) {
  // A work path in a folder that cannot be made fails before any range.
  const std::string address = files_.Serve("/wf/x.txt", File(PatternContent(25000)));
  // A regular file named blocker makes blocker/sub/ impossible to create.
  ASSERT_TRUE(WriteWholeFile(folder_ + "blocker", "a file where a folder should be"));
  SegmentedDownloader downloader(task_);
  DownloadRequest request = Request(address, 2);
  request.targetFolder = folder_ + "blocker/sub/";
  downloader.Configure(request);
  downloader.Start();
  const DownloadStatus status = WaitForEnd(downloader);
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::WorkFile);
  // The failure comes before any range, so nothing is counted.
  EXPECT_EQ(status.BytesDone64(), 0);
}

}  // namespace
}  // namespace tessaly::testing
