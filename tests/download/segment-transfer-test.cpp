/*
 * Checks segmented transfers end to end and the two helpers they rest on. The Transfer tests run a
 * whole download through DownloadFixture against the local test server. They then check task_ for
 * the range plan and thread count, the server's log for three HEAD probes followed by one GET per
 * range, and the folder for the written file. The last three tests call
 * DownloadTaskState::ClaimNextRange directly, alone and from five racing threads, and
 * AcceptRangeAnswer over a table of answers.
 */
#include "download/segment-transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download-fixture.h"
#include "download/download-task.h"
#include "download/range-plan.h"

namespace tessaly::testing {
namespace {

using Transfer = DownloadFixture;

// 25000 bytes in 10240-byte blocks give two full ranges and an open last one from 20480. So of the
// eight threads asked for, only three are started, one per range.
TEST_F(Transfer, EightThreadsFetchThreeRangesWithTheirHeaderLinesInOrder) {
  const std::string content = PatternContent(25000);
  const std::string address = files_.Serve("/files/x.txt", File(content));

  const DownloadStatus status = Download(address, 8);

  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(status.failure, DownloadFailure::None);
  EXPECT_EQ(status.filePath, folder_ + "x.txt");
  EXPECT_EQ(status.BytesDone64(), 25000);
  EXPECT_EQ(status.bytesDone, status.totalSize);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  // Only the finished file is left in the folder; no partial or work file stays beside it.
  EXPECT_EQ(FolderListing(), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(task_.rangeCount, 3);
  EXPECT_EQ(task_.segmentThreadCount, 3);

  const auto requests = files_.RequestsFor("/files/x.txt");
  // Three HEAD probes plus one GET per range: 3 + 3.
  ASSERT_EQ(requests.size(), 6u);
  // The three probes: range support, size, name.
  EXPECT_EQ(requests[0].method, "HEAD");
  // The range probe asks for the first two bytes only; the size and name probes ask for the whole
  // resource.
  EXPECT_EQ(requests[0].Header("Range"), "bytes=0-1");
  EXPECT_EQ(requests[1].method, "HEAD");
  EXPECT_FALSE(requests[1].HasHeader("Range"));
  EXPECT_EQ(requests[2].method, "HEAD");
  EXPECT_FALSE(requests[2].HasHeader("Range"));

  // The threads race to the server, so the order of arrival is not the order of claims.
  const std::vector<std::string> ranges = {"bytes=0-10239", "bytes=10240-20479", "bytes=20480-"};
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.HttpPort());
  std::vector<std::string> asked;
  for (std::size_t i = 3; i < requests.size(); ++i) {
    const sim::RecordedRequest& get = requests[i];
    EXPECT_EQ(get.requestLine, "GET /files/x.txt HTTP/1.1");
    const std::string range = get.Header("Range");
    // The whole vector is compared, so an extra, missing or reordered header line fails; only the
    // Range value differs between the GETs.
    const std::vector<std::string> lines = {
        host,
        "Accept: */*",
        "Accept-Language: zh-cn",
        "Accept-Encoding: identity",
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
        "Range: " + range,
        // The file's date as the size probe saw it.
        "If-Range: Sat, 12 Dec 2026 10:10:00 GMT",
    };
    EXPECT_EQ(get.headerLines, lines) << "request " << i;
    asked.push_back(range);
  }
  // Sorting as text puts these three in plan order, since the starts 0, 10240 and 20480 also sort
  // that way as strings.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, ranges);
}

// Threads beyond the number of ranges are not started: 20 asked for, 3 ranges, 3 threads.
TEST_F(Transfer, TwentyThreadsForThreeRangesStartThree) {
  const std::string content = PatternContent(25000);
  const DownloadStatus status = Download(files_.Serve("/t/x.txt", File(content)), 20);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(task_.segmentThreadCount, 3);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
}

// 10240 bytes is exactly one block, so the plan is a single open range from 0, fetched by one
// thread with one GET after the three probes.
TEST_F(Transfer, SingleRangeFileIsOneOpenRange) {
  const std::string content = PatternContent(10240);
  const DownloadStatus status = Download(files_.Serve("/s/x.txt", File(content)), 4);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  const auto requests = files_.RequestsFor("/s/x.txt");
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].Header("Range"), "bytes=0-");
  EXPECT_EQ(task_.segmentThreadCount, 1);
}

// 40 * 10240 + 7 = 409607 bytes: forty closed ranges and an open last range of 7 bytes from
// 409600, so 41 GETs in all across five threads.
TEST_F(Transfer, ManyRangesOnSeveralThreadsAreEachFetchedOnce) {
  const std::string content = PatternContent(40 * 10240 + 7);
  const DownloadStatus status = Download(files_.Serve("/m/x.txt", File(content)), 5);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  EXPECT_EQ(status.BytesDone64(), static_cast<std::int64_t>(content.size()));
  const auto requests = files_.RequestsFor("/m/x.txt");
  ASSERT_EQ(requests.size(), 3u + 41u);
  std::set<std::string> asked;
  // A set drops duplicates; with 41 GETs logged and 41 entries in the plan, equality means each
  // range was fetched exactly once.
  for (std::size_t i = 3; i < requests.size(); ++i) asked.insert(requests[i].Header("Range"));
  std::set<std::string> plan{"bytes=409600-"};
  for (int i = 0; i < 40; ++i)
    plan.insert("bytes=" + std::to_string(i * 10240) + "-" + std::to_string(i * 10240 + 10239));
  EXPECT_EQ(asked, plan);
}

// Claims come without the bytes= prefix. Range i covers i * blockSize to i * blockSize + blockSize
// - 1, and the last is left open, here 51200- for i = 5.
TEST(ClaimNextRange, OneThreadGetsThePlanInOrderThenNothing) {
  DownloadTaskState task;
  task.blockSize = 10240;
  task.rangeCount = task.unclaimedRanges = 6;
  std::vector<std::string> claimed;
  for (int i = 0; i < 6; ++i) claimed.push_back(task.ClaimNextRange());
  EXPECT_EQ(claimed, (std::vector<std::string>{"0-10239", "10240-20479", "20480-30719",
                                               "30720-40959", "40960-51199", "51200-"}));
  EXPECT_EQ(claimed.back(), "51200-");
  // Past the end a claim returns an empty string, and the counter stays at 0 rather than going
  // below.
  EXPECT_EQ(task.ClaimNextRange(), "");
  EXPECT_EQ(task.unclaimedRanges.load(), 0);
}

TEST(ClaimNextRange, FiveThreadsShareThePlanEachRangeOnceEachInPlanOrder) {
  DownloadTaskState task;
  task.blockSize = 1024;
  task.rangeCount = task.unclaimedRanges = 20;
  const std::vector<std::string> plan = {"0-1023",      "1024-2047",   "2048-3071",   "3072-4095",
                                         "4096-5119",   "5120-6143",   "6144-7167",   "7168-8191",
                                         "8192-9215",   "9216-10239",  "10240-11263", "11264-12287",
                                         "12288-13311", "13312-14335", "14336-15359", "15360-16383",
                                         "16384-17407", "17408-18431", "18432-19455", "19456-"};
  std::vector<std::vector<std::string>> perThread(5);
  std::vector<std::thread> threads;
  for (auto& mine : perThread) {
    threads.emplace_back([&task, &mine] {
      // Each thread claims until it gets the empty string, so together the threads drain the plan.
      for (Text range = task.ClaimNextRange(); !range.empty(); range = task.ClaimNextRange())
        mine.push_back(range);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> all;
  for (const auto& mine : perThread) {
    // A thread's later claim always comes later in the plan.
    std::vector<std::size_t> at;
    // Each claim is mapped to its index in the plan; a sorted index list means this thread
    // received its ranges in plan order.
    for (const std::string& range : mine)
      at.push_back(
          static_cast<std::size_t>(std::find(plan.begin(), plan.end(), range) - plan.begin()));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  // Sorted together, the claims must equal the plan. Because the sizes match as well, no range was
  // lost and none was handed out twice.
  std::sort(all.begin(), all.end());
  std::vector<std::string> sortedPlan = plan;
  std::sort(sortedPlan.begin(), sortedPlan.end());
  EXPECT_EQ(all, sortedPlan);
}

// Each case gives the range asked (end -1 for open), the file size, the answer's status,
// Content-Range, body length and encoding, and whether the body may be written. A 200, a shifted
// range, a different or unknown total, a short body or a missing Content-Range is refused.
TEST(AcceptRangeAnswer, OnlyTheExactRangeIsWritten) {
  struct Case {
    ByteRange asked;
    std::int64_t total;
    int status;
    const char* contentRange;
    std::size_t length;
    bool accepted;
    const char* contentEncoding = "";
  };
  // 5 << 30 = 5368709120, computed in 64 bits so the offsets past 32 bits below are exact;
  // 5368709120 - 10240 = 5368698880 starts the last block.
  const std::int64_t fiveGiB = std::int64_t{5} << 30;
  const Case cases[] = {
      {{0, 10239}, 25000, 206, "bytes 0-10239/25000", 10240, true},
      {{20480, -1}, 25000, 206, "bytes 20480-24999/25000", 4520, true},
      {{0, 10239}, 25000, 200, "", 25000, false},
      {{0, 10239}, 25000, 200, "", 10240, false},
      {{0, 10239}, 25000, 206, "bytes 1-10240/25000", 10240, false},
      {{0, 10239}, 25000, 206, "bytes 0-10239/25001", 10240, false},
      {{0, 10239}, 25000, 206, "bytes 0-10239/*", 10240, false},
      {{0, 10239}, 25000, 206, "bytes 0-10239/25000", 10239, false},
      {{0, 10239}, 25000, 206, "", 10240, false},
      {{20480, -1}, 25000, 206, "bytes 20480-24998/25000", 4519, false},
      {{5368698880, -1}, fiveGiB, 206, "bytes 5368698880-5368709119/5368709120", 10240, true},
      {{3221207040, 3221217279},
       fiveGiB,
       206,
       "bytes 3221207040-3221217279/5368709120",
       10240,
       true},
      {{0, -1}, 0, 416, "bytes */0", 0, true},
      // A compressed range is refused like a wrong one; identity is no encoding.
      {{0, 10239}, 25000, 206, "bytes 0-10239/25000", 10240, false, "gzip"},
      {{0, 10239}, 25000, 206, "bytes 0-10239/25000", 10240, false, "deflate"},
      {{0, 10239}, 25000, 206, "bytes 0-10239/25000", 10240, true, "identity"},
      {{0, 10239}, 25000, 206, "bytes 0-10239/25000", 10240, true, "Identity"},
  };
  // The cases have no names, so a failure prints the case's header, status, length and encoding.
  for (const Case& c : cases) {
    EXPECT_EQ(
        AcceptRangeAnswer(c.asked, c.total, c.status, c.contentRange, c.length, c.contentEncoding),
        c.accepted)
        << c.contentRange << " " << c.status << " " << c.length << " " << c.contentEncoding;
  }
}

}  // namespace
}  // namespace tessaly::testing
