// Servers that serve no ranges, or no range of this file: one GET for the
// whole file, written through the work file; Cancel and Abort end the manager's
// own transfers at once.
#include <gtest/gtest.h>

#include <functional>

#include "download-fixture.h"
#include "web/transfer-limits.h"

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;
using WholeFile = DownloadFixture;

// Keeps only the GETs, in the order the server logged them.
std::vector<sim::RecordedRequest> Gets(const std::vector<sim::RecordedRequest>& requests) {
  std::vector<sim::RecordedRequest> gets;
  for (const auto& request : requests) {
    if (request.method == "GET") gets.push_back(request);
  }
  return gets;
}

using GetRewrite = std::function<sim::ScriptedReply(sim::ScriptedReply)>;

// Serves `file` as the file server does, with every GET answer passed through
// `rewrite`.
std::string ServeRewritten(sim::TestServer& server, const std::string& path, sim::ServedFile file,
                           GetRewrite rewrite) {
  // The route lambda is copied into the server; holding these by shared_ptr means every call of it
  // works on one served file and one reply state.
  auto served = std::make_shared<const sim::ServedFile>(std::move(file));
  auto state = std::make_shared<sim::FileReplyState>();
  server.Route(path, [served, state, rewrite](const sim::RecordedRequest& request) {
    sim::ScriptedReply reply = sim::FileReply(*served, *state, request);
    // Only GET answers are rewritten. The HEAD probes see the file as served, so probes and
    // transfer can be made to disagree.
    return request.method == "GET" ? rewrite(std::move(reply)) : reply;
  });
  // Returns the full address of the route under the test server's HTTP base.
  return server.HttpBase() + path;
}

sim::ServedFile WithoutRanges(std::string content) {
  sim::ServedFile file = File(std::move(content));
  // With range support off, the range probe gets no range answer, which sends the download down
  // the whole-file path.
  file.rangeSupport = false;
  return file;
}

// Swaps in test transfer limits for one scope and restores the earlier ones on destruction. saved_
// is initialised from CurrentTransferLimits before the constructor body runs, so it holds the
// limits in force before the swap. Copying is deleted so the restore happens only once.
class TransferLimitsGuard {
 public:
  explicit TransferLimitsGuard(TransferLimits limits) { SetTransferLimitsForTesting(limits); }
  ~TransferLimitsGuard() { SetTransferLimitsForTesting(saved_); }
  TransferLimitsGuard(const TransferLimitsGuard&) = delete;
  TransferLimitsGuard& operator=(const TransferLimitsGuard&) = delete;

 private:
  TransferLimits saved_ = CurrentTransferLimits();
};

// Four requests: the three probes and one GET for the whole file, with no range plan (rangeCount
// 0).
TEST_F(WholeFile, AServerWithoutRangesGetsOneGetWithoutRange) {
  const std::string content = PatternContent(25000);
  const DownloadStatus status = Download(files_.Serve("/nr/x.txt", WithoutRanges(content)), 4);

  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(status.filePath, folder_ + "x.txt");
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  EXPECT_EQ(FolderListing(), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(status.TotalSize64(), 25000);
  EXPECT_EQ(status.BytesDone64(), 25000);
  EXPECT_EQ(status.ProgressPercent(), 100);
  EXPECT_EQ(task_.rangeCount, 0);

  const auto requests = files_.RequestsFor("/nr/x.txt");
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=0-1");
  const sim::RecordedRequest& get = requests[3];
  EXPECT_EQ(get.requestLine, "GET /nr/x.txt HTTP/1.1");
  // The same lines as a range GET, without Range and If-Range.
  const std::vector<std::string> lines = {
      "Host: 127.0.0.1:" + std::to_string(server_.HttpPort()),
      "Accept: */*",
      "Accept-Language: zh-cn",
      "Accept-Encoding: identity",
      "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
  };
  EXPECT_EQ(get.headerLines, lines);
}

// headRangeSupport off makes only the HEAD range probe ignore Range. That answer alone decides the
// whole-file path, so a single plain GET follows.
TEST_F(WholeFile, ARangeProbeAnsweredWith200IsFetchedWholeEvenWhenGetsServeRanges) {
  const std::string content = PatternContent(30000);
  sim::ServedFile file = File(content);
  file.headRangeSupport = false;
  const DownloadStatus status = Download(files_.Serve("/h/x.txt", file), 3);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  const auto gets = Gets(files_.RequestsFor("/h/x.txt"));
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_FALSE(gets[0].HasHeader("Range"));
}

TEST_F(WholeFile, AnEmptyFileBecomesAnEmptyFile) {
  // With ranges the probe of an empty file gets 416; without, 200.
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges);
    const std::string path = ranges ? "/e1/x.txt" : "/e2/x.txt";
    sim::ServedFile file = File("");
    file.rangeSupport = ranges;
    const DownloadStatus status = Download(files_.Serve(path, file), 4);
    ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
    EXPECT_EQ(status.filePath, folder_ + "x.txt");
    EXPECT_TRUE(FileExists(status.filePath));
    EXPECT_EQ(ReadWholeFile(status.filePath), "");
    EXPECT_EQ(status.TotalSize64(), 0);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"x.txt"});
    // Even at size 0 the file is fetched by one plain GET, never as a range.
    const auto gets = Gets(files_.RequestsFor(path));
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_FALSE(gets[0].HasHeader("Range"));
    // Deleting the file keeps the next pass's folder listing to its own file.
    ASSERT_TRUE(DeleteFile(status.filePath));
  }
}

// With no Content-Length, neither probe nor GET states a size, and the total becomes the 30001
// bytes the body actually carried.
TEST_F(WholeFile, WithoutAProbedSizeTheBodyDecides) {
  const std::string content = PatternContent(30001);
  sim::ServedFile file = WithoutRanges(content);
  file.contentLength = false;
  const DownloadStatus status = Download(files_.Serve("/ns/x.txt", file), 2);
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure);
  EXPECT_EQ(ReadWholeFile(status.filePath), content);
  EXPECT_EQ(status.TotalSize64(), 30001);
  EXPECT_EQ(status.BytesDone64(), 30001);
}

TEST_F(WholeFile, WrongAnswersFailAfterThreeGetsWithTheReason) {
  struct Case {
    const char* name;
    std::int64_t announced;  // -1: the real size
    GetRewrite rewrite;
    bool anyByteWritten;
  };
  const GetRewrite same = [](sim::ScriptedReply reply) { return reply; };
  // Announcing 30000 over a 25000-byte body makes it end short, and 20000 makes it run long, both
  // after some bytes are written. A gzip Content-Encoding or a 404 is refused before any byte
  // counts.
  const Case cases[] = {
      {"shorter than probed", 30000, same, true},
      {"longer than probed", 20000, same, true},
      {"compressed", -1,
       [](sim::ScriptedReply reply) {
         reply.headers.emplace_back("Content-Encoding", "gzip");
         return reply;
       },
       false},
      {"not found", -1,
       [](sim::ScriptedReply) { return sim::ScriptedReply::Status(404, "no such file"); }, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh path per case keeps each case's request log apart.
    const std::string path = "/w" + std::to_string(++index) + "/x.txt";
    sim::ServedFile file = WithoutRanges(PatternContent(25000));
    file.announcedSize = c.announced;
    const DownloadStatus status = Download(ServeRewritten(server_, path, file, c.rewrite), 3);
    EXPECT_EQ(status.phase, DownloadPhase::Failed);
    EXPECT_EQ(status.failure, DownloadFailure::WholeFileLost);
    EXPECT_FALSE(DownloadFailureText(status.failure).empty());
    EXPECT_TRUE(FolderListing().empty());
    // Three GETs: the whole file is tried three times before the download gives up as
    // WholeFileLost with a non-empty reason.
    EXPECT_EQ(Gets(files_.RequestsFor(path)).size(), 3u);
    if (!c.anyByteWritten) {
      EXPECT_EQ(status.BytesDone64(), 0);
    }
  }
}

TEST_F(WholeFile, IsStreamedPastTheBodyCapOnlyUpToTheProbedSize) {
  // A 64 KiB body cap, far under the 200000-byte file; with the size probed, the body is still
  // streamed past the cap up to that size.
  const TransferLimitsGuard limits({64 * 1024, kAttemptDeadlineMs});
  const std::string content = PatternContent(200000);
  const DownloadStatus fetched = Download(files_.Serve("/big/x.txt", WithoutRanges(content)), 2);
  ASSERT_EQ(fetched.phase, DownloadPhase::Done) << "failure " << static_cast<int>(fetched.failure);
  EXPECT_EQ(ReadWholeFile(fetched.filePath), content);
  // Removing the first file lets the second download's empty-folder check speak for it alone.
  ASSERT_TRUE(DeleteFile(fetched.filePath));

  // Without a probed size nothing was checked, and the usual cap holds.
  sim::ServedFile unsized = WithoutRanges(content);
  unsized.contentLength = false;
  const DownloadStatus capped = Download(files_.Serve("/unsized/x.txt", unsized), 2);
  // With no size probed, the 64 KiB cap applies and the 200000-byte body fails the download.
  EXPECT_EQ(capped.phase, DownloadPhase::Failed);
  EXPECT_EQ(capped.failure, DownloadFailure::WholeFileLost);
  EXPECT_TRUE(FolderListing().empty());
}

// Two bytes every 250 ms: never idle, far below the slow-body rate. Each of
// the three tries ends after the period (2 s here, 30 s in use) rather than at
// the two-minute cap.
TEST_F(WholeFile, ATrickleFailsEachTryAsStalled) {
  // Keeps the usual cap, deadline and slow-body rate, and sets the period to 2 s.
  const TransferLimitsGuard limits({kMaxBodyBytes, kAttemptDeadlineMs, kSlowBodyBytesPerSecond, 2});
  sim::ServedFile file = WithoutRanges(PatternContent(25000));
  file.trickleWholeFile = true;
  const std::string address = files_.Serve("/trickle/x.txt", file);
  const DownloadStatus status = Download(address, 2, 60s);
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::WholeFileLost);
  // Each stalled try is followed by another until three GETs have been made, and then the download
  // fails.
  EXPECT_EQ(Gets(files_.RequestsFor("/trickle/x.txt")).size(), 3u);
  EXPECT_TRUE(FolderListing().empty());
}

TEST_F(WholeFile, PauseHoldsTheGetAndResumeFinishesIt) {
  // A hundred pieces, one every 10 ms, so the GET is still arriving at Pause.
  const std::string piece = PatternContent(1000);
  std::string content;
  for (int i = 0; i < 100; ++i) content += piece;
  const std::string address = ServeRewritten(
      server_, "/slow/x.txt", WithoutRanges(content), [piece, content](sim::ScriptedReply) {
        sim::ScriptedReply reply = sim::ScriptedReply::Stream(piece, 10ms);
        reply.headers.emplace_back("Content-Length", std::to_string(content.size()));
        return reply;
      });
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(address, 3));
  downloader.Start();
  ASSERT_TRUE(Eventually([&] { return downloader.QueryStatus().BytesDone64() > 0; }));
  downloader.Pause();
  EXPECT_EQ(downloader.QueryStatus().phase, DownloadPhase::Paused);
  const std::int64_t held = downloader.QueryStatus().BytesDone64();
  std::this_thread::sleep_for(400ms);
  // While paused no byte lands, even though the server keeps streaming.
  EXPECT_EQ(downloader.QueryStatus().BytesDone64(), held);
  EXPECT_LT(held, static_cast<std::int64_t>(content.size()));
  // The total stays known while paused.
  EXPECT_EQ(downloader.QueryStatus().TotalSize64(), static_cast<std::int64_t>(content.size()));

  downloader.Resume();
  const DownloadStatus end = WaitForEnd(downloader);
  ASSERT_EQ(end.phase, DownloadPhase::Done) << "failure " << static_cast<int>(end.failure);
  EXPECT_EQ(ReadWholeFile(end.filePath), content);
  // One GET: Resume carries on with the same request rather than asking for the file again.
  EXPECT_EQ(Gets(files_.RequestsFor("/slow/x.txt")).size(), 1u);
}

// The GET sends its headers and 5000 bytes, then nothing.
std::string ServeStalledGet(sim::TestServer& server, const std::string& path) {
  return ServeRewritten(server, path, WithoutRanges(PatternContent(25000)),
                        [](sim::ScriptedReply reply) {
                          // The answer sends its headers and the first 5000 body bytes, then holds
                          // the connection open.
                          reply.kind = sim::ScriptedReply::Kind::kStallAfterHeaders;
                          reply.stallAfterBytes = 5000;
                          return reply;
                        });
}

TEST_F(WholeFile, CancelEndsAStalledGetPromptly) {
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(ServeStalledGet(server_, "/cs/x.txt"), 2));
  downloader.Start();
  // Exactly 5000 bytes means the GET is now blocked in its stall.
  ASSERT_TRUE(Eventually([&] { return downloader.QueryStatus().BytesDone64() == 5000; }));
  const auto begun = std::chrono::steady_clock::now();
  downloader.Cancel();
  // The GET's own time-out is 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptly);
  // Cancel returns only once the manager has left its work, shown by managerBusy being false.
  // Abort, below, is checked by its manager thread having been joined.
  EXPECT_FALSE(task_.managerBusy.load());
  const DownloadStatus status = downloader.QueryStatus();
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::Cancelled);
  EXPECT_TRUE(FolderListing().empty());
}

TEST_F(WholeFile, AbortEndsAStalledGetPromptly) {
  SegmentedDownloader downloader(task_);
  downloader.Configure(Request(ServeStalledGet(server_, "/as/x.txt"), 2));
  downloader.Start();
  ASSERT_TRUE(Eventually([&] { return downloader.QueryStatus().BytesDone64() == 5000; }));
  const auto begun = std::chrono::steady_clock::now();
  downloader.Abort();
  // The GET's own time-out is 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptly);
  EXPECT_FALSE(task_.managerThread.joinable());
  const DownloadStatus status = downloader.QueryStatus();
  EXPECT_EQ(status.phase, DownloadPhase::Failed);
  EXPECT_EQ(status.failure, DownloadFailure::Aborted);
  EXPECT_TRUE(FolderListing().empty());
}

TEST_F(WholeFile, CancelDuringAStalledProbeReturnsPromptly) {
  struct Case {
    const char* name;
    bool stallEverything;  // else only the size probe
    std::size_t requestsBeforeCancel;
  };
  // With everything stalled, only the range probe is sent. With just the size probe stalled, the
  // range probe is answered and the size probe is the second request.
  const Case cases[] = {{"range probe", true, 1}, {"size probe", false, 2}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/sp" + std::to_string(++index) + "/x.txt";
    std::string address;
    if (c.stallEverything) {
      server_.Route(path, [](const sim::RecordedRequest&) { return sim::ScriptedReply::Stall(); });
      address = server_.HttpBase() + path;
    } else {
      sim::ServedFile file = File(PatternContent(25000));
      file.stallSizeProbe = true;
      address = files_.Serve(path, file);
    }
    SegmentedDownloader downloader(task_);
    downloader.Configure(Request(address, 2));
    // Either probe would wait 30 s for its answer.
    task_.headProbeSeconds = 30;
    downloader.Start();
    ASSERT_TRUE(
        Eventually([&] { return files_.RequestsFor(path).size() >= c.requestsBeforeCancel; }));
    // The short sleep lets the probe reach its blocked wait before Cancel.
    std::this_thread::sleep_for(100ms);
    const auto begun = std::chrono::steady_clock::now();
    downloader.Cancel();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, kPromptly);
    EXPECT_FALSE(task_.managerBusy.load());
    const DownloadStatus status = downloader.QueryStatus();
    EXPECT_EQ(status.phase, DownloadPhase::Failed);
    EXPECT_EQ(status.failure, DownloadFailure::Cancelled);
    // No request follows Cancel; the next probe is never sent.
    EXPECT_EQ(files_.RequestsFor(path).size(), c.requestsBeforeCancel);
    EXPECT_TRUE(FolderListing().empty());
  }
}

TEST_F(WholeFile, RangesAnsweredCompressedAreRefusedLikeWrongRanges) {
  const std::string content = PatternContent(25000);
  int index = 0;
  for (const char* encoding : {"gzip", "identity"}) {
    SCOPED_TRACE(encoding);
    const std::string path = "/enc" + std::to_string(++index) + "/x.txt";
    const std::string address =
        ServeRewritten(server_, path, File(content), [encoding](sim::ScriptedReply reply) {
          // Only 206 answers get the Content-Encoding header, so the HEAD probes pass and each
          // range GET is judged by it.
          if (reply.status == 206) reply.headers.emplace_back("Content-Encoding", encoding);
          return reply;
        });
    const DownloadStatus status = Download(address, 3);
    if (std::string(encoding) == "identity") {
      ASSERT_EQ(status.phase, DownloadPhase::Done);
      EXPECT_EQ(ReadWholeFile(status.filePath), content);
      ASSERT_TRUE(DeleteFile(status.filePath));
    } else {
      EXPECT_EQ(status.phase, DownloadPhase::Failed);
      // gzip on each of the three ranges is refused like a wrong range: all three are lost,
      // nothing is counted or written, and the download fails as LostRanges.
      EXPECT_EQ(status.failure, DownloadFailure::LostRanges);
      EXPECT_EQ(task_.lostRanges, 3);
      EXPECT_EQ(status.BytesDone64(), 0);
      EXPECT_TRUE(FolderListing().empty());
    }
  }
}

}  // namespace
}  // namespace tessaly::testing
