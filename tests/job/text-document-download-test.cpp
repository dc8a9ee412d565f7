/*
 * Checks DownloadTextDocument, which downloads a served text file into an output folder beside the
 * program, renames the file to the job's title and records an open entry for it. The fixture
 * points the program directory at a folder inside the test's own folder. Run puts the title and
 * thread count into a JobState and calls the download with a JobContext that ties that state to
 * the event log. Opened and OutputListing then read back what was opened and what was saved. The
 * tests cover renaming, a title that is already taken, titles that contain path pieces, a failure
 * that is reported as the job's text, and stopping the job.
 */
#include "job/text-document-download.h"

#include <gtest/gtest.h>

#include "../download/download-fixture.h"
#include "event-log.h"
#include "job/job-gate.h"
#include "platform/codepage.h"
#include "support/program-directory.h"

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;

// The output folder lies beside the program; here the program's directory is
// the test's own folder.
class TextDocument : public DownloadFixture {
 protected:
  // The program directory must be set before any Run, because the output folder is derived from
  // it. TearDown clears it so that later tests do not write here.
  void SetUp() override {
    DownloadFixture::SetUp();
    programDirectory_ = folder_ + "program";
    SetProgramDirectory(programDirectory_);
    outputFolder_ = programDirectory_ + "/提取出的文件/";
  }
  void TearDown() override {
    SetProgramDirectory("");
    DownloadFixture::TearDown();
  }

  void Run(const std::string& address, const std::string& titleUtf8, int threads) {
    // The title is given in UTF-8 and converted, because JobState holds GBK text.
    state_.title = Utf8ToGbk(titleUtf8);
    state_.threadCount = threads;
    // The state and the event log are fixture members, so repeated Runs in one test share them and
    // Opened keeps growing.
    JobContext ctx{state_, events_};
    DownloadTextDocument(ctx, address, task_);
  }

  std::vector<Text> Opened() const {
    std::vector<Text> paths;
    for (const OpenEntry& open : events_.Of<OpenEntry>()) paths.push_back(open.path);
    return paths;
  }

  // The names are sorted so that comparisons do not depend on directory order. The directory
  // iterator throws if the output folder was never made.
  std::vector<std::string> OutputListing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ToSystemPath(outputFolder_))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Text programDirectory_;
  Text outputFolder_;
  JobState state_;
  EventLog events_;
};

TEST_F(TextDocument, RenamedToTheTitleAndOpened) {
  const std::string content = PatternContent(100000);
  const std::string address = files_.Serve("/files/x.txt", File(content));

  Run(address, "报告", 8);

  const Text renamed = outputFolder_ + "报告.txt";
  EXPECT_EQ(OutputListing(), std::vector<std::string>{"报告.txt"});
  EXPECT_EQ(ReadWholeFile(renamed), content);
  EXPECT_EQ(Opened(), std::vector<Text>{renamed});
  // Ten ranges: all eight threads chosen in the box were started.
  EXPECT_EQ(task_.segmentThreadCount, 8);
  EXPECT_EQ(state_.progressPercent, 100);
  EXPECT_TRUE(state_.result.downloadFailureReason.empty());
  // The byte counts only grow, from 0% before the size is known; then the
  // opening, and the opening's path last.
  const auto downloads = events_.Of<DownloadProgressEvent>();
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.front().percent, 0);
  for (std::size_t i = 1; i < downloads.size(); ++i)
    EXPECT_GE(downloads[i].bytes, downloads[i - 1].bytes);
  const auto entries = events_.Entries();
  ASSERT_GE(entries.size(), 2u);
  // The second-to-last entry must be the Opening progress event, so nothing was logged between it
  // and the OpenEntry.
  const auto* opening = std::get_if<ProgressEvent>(&entries[entries.size() - 2]);
  ASSERT_NE(opening, nullptr);
  EXPECT_EQ(opening->phase, JobPhase::Opening);
  EXPECT_TRUE(std::holds_alternative<OpenEntry>(entries.back()));

  // The same title again: the new file keeps the server's name and the first
  // download's file is the one opened.
  Run(address, "报告", 8);
  EXPECT_EQ(OutputListing(), (std::vector<std::string>{"x.txt", "报告.txt"}));
  EXPECT_EQ(ReadWholeFile(outputFolder_ + "x.txt"), content);
  // The second run opens the first run's renamed file again, not x.txt.
  EXPECT_EQ(Opened(), (std::vector<Text>{renamed, renamed}));
}

TEST_F(TextDocument, TitlesFromTheNetworkStayInsideTheOutputFolder) {
  struct Case {
    const char* title;
    const char* savedAs;
  };
  // Each expected name stays a single file name inside the output folder. An empty title leaves
  // only the extension.
  const Case cases[] = {
      {"../../escape", "----escape.txt"},
      {"a/b", "a-b.txt"},
      {"", ".txt"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string address =
        files_.Serve("/t" + std::to_string(++index) + "/x.txt", File("text"));
    Run(address, c.title, 2);
    EXPECT_EQ(OutputListing(), std::vector<std::string>{c.savedAs});
    EXPECT_EQ(ReadWholeFile(outputFolder_ + c.savedAs), "text");
    ASSERT_FALSE(Opened().empty());
    EXPECT_EQ(Opened().back(), outputFolder_ + c.savedAs);
    // The file is removed so that each case's listing holds only that case's file.
    std::filesystem::remove(ToSystemPath(outputFolder_ + c.savedAs));
  }
  // Nothing was written into the test folder outside "program".
  EXPECT_EQ(FolderListing(), std::vector<std::string>{"program"});
}

TEST_F(TextDocument, AFailedDownloadEndsThePollingWithItsReason) {
  sim::ServedFile file = File(PatternContent(25000));
  // With no Content-Length the size is never known, and the download must fail instead of polling.
  file.contentLength = false;
  const auto begun = std::chrono::steady_clock::now();
  Run(files_.Serve("/nr/x.txt", file), "报告", 4);
  // The failure must end the run quickly rather than waiting out a poll.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  const Text reason = Utf8ToGbk("下载失败：服务器没有给出文件大小");
  EXPECT_EQ(state_.result.downloadFailureReason, reason);
  EXPECT_EQ(state_.text, reason);
  const auto texts = events_.Of<TextEvent>();
  ASSERT_EQ(texts.size(), 1u);
  // The reason replaces the job's text in a single event.
  EXPECT_TRUE(texts[0].replaced);
  EXPECT_EQ(texts[0].piece, reason);
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(OutputListing().empty());
}

TEST_F(TextDocument, AStoppedJobAbortsTheDownload) {
  sim::ServedFile file = File(PatternContent(25000));
  // The served file stalls, so the run can end only because the job is stopped.
  file.stallAlways = {0};
  const std::string address = files_.Serve("/stop/x.txt", file);
  std::thread stopper([this] {
    // The stop is requested once 4 requests have arrived. If they do not arrive within 5 s, no
    // stop is sent and the checks below fail.
    if (!server_.WaitForRequests(4, 5s)) return;
    RequestJobStop(state_);
  });
  const auto begun = std::chrono::steady_clock::now();
  Run(address, "报告", 2);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  EXPECT_EQ(task_.phase.load(), DownloadPhase::Failed);
  EXPECT_EQ(task_.failure.load(), DownloadFailure::Aborted);
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(OutputListing().empty());
}

}  // namespace
}  // namespace tessaly::testing
