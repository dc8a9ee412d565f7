// tessaly-cli --continue: Ctrl+C keeps what a later run needs, the later run
// takes it up, and without the option nothing is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "../download/download-fixture.h"
#include "cli-runner.h"
#include "job-harness.h"

// posix_spawn takes the environment explicitly, and the spawns below pass this one.
extern char** environ;

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CliPath;
using testing::ReadFile;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// Starts the command with its output in files under `folder`.
pid_t Spawn(std::vector<std::string> args, const fs::path& folder) {
  // CliPath becomes argv[0], which posix_spawn runs without a PATH search. The function returns -1
  // when the spawn fails, so callers can assert on it.
  args.insert(args.begin(), CliPath());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// `afterSignal` lets held answers go once the signal is on its way.
int Interrupt(pid_t pid, const std::function<void()>& afterSignal = {}) {
  // afterSignal runs only once SIGINT is sent. The exit is polled with WNOHANG for up to 20 s.
  // After that the process is killed and -1 returned, and a death by signal also gives -1.
  kill(pid, SIGINT);
  if (afterSignal) afterSignal();
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts content requests for the id that were recorded after sequence `after`. When `pages` is
// given, it also collects the page numbers parsed from the path after the prefix.
std::size_t PagesAsked(const std::string& id, std::size_t after, std::set<int>* pages = nullptr) {
  std::size_t count = 0;
  const std::string prefix = "/sim/content/" + id + "/";
  for (const auto& request : Service().Requests()) {
    if (request.sequence <= after || request.Path().rfind(prefix, 0) != 0) continue;
    ++count;
    if (pages) pages->insert(std::stoi(request.Path().substr(prefix.size())));
  }
  return count;
}

// Sequence number of the newest recorded request, or 0 when there is none. It marks a point so
// that later counts ignore earlier requests.
std::size_t LastSequence() {
  const auto requests = Service().Requests();
  return requests.empty() ? 0 : requests.back().sequence;
}

// Pages past the 10th are held until the command has been interrupted.
void HoldLaterPages(const sim::SimDocument& document, std::shared_ptr<std::atomic<bool>> release) {
  // Every content request for the document is answered here. A page above 10 blocks until release
  // is set, and the page number, taken from the last path part, indexes pages at page - 1.
  Service().Server().RoutePrefix(
      "/sim/content/" + document.id + "/", [document, release](const sim::RecordedRequest& r) {
        const int page = std::stoi(r.Path().substr(r.Path().rfind('/') + 1));
        if (page > 10) WaitUntil([&] { return release->load(); });
        return sim::ScriptedReply::Ok(
            sim::PageContentJson(document.pages[static_cast<std::size_t>(page - 1)], page),
            "application/json");
      });
}

TEST(CliContinue, AnInterruptedPagedRunIsTakenUpAndOnlyThenTheCacheGoes) {
  Service().ExportEnvironment();
  const sim::SimDocument document = sim::GeneratedDocument("clicont", 30);
  Service().AddDocument(document);
  const auto release = testing::Flag();
  HoldLaterPages(document, release);
  ScratchFolder scratch("clicont");
  const fs::path out = scratch.path() / "out";
  const std::string address = sim::DocService::ViewAddress("clicont");

  const std::size_t start = LastSequence();
  const pid_t pid =
      Spawn({"-q", "-t", "2", "--continue", "-d", out.string(), address}, scratch.path());
  ASSERT_GT(pid, 0);
  // With two threads, twelve pages asked means requests have reached the held pages past 10.
  ASSERT_TRUE(WaitUntil([&] { return PagesAsked("clicont", start) >= 12; }, 30s));
  // The held pages are released only after SIGINT is sent, so their answers arrive after the stop.
  const int status = Interrupt(pid, [&] { *release = true; });
  EXPECT_EQ(status, 130);
  // With --continue the interrupted run keeps a page cache named after the docId in the output
  // folder, and names it on standard error.
  const fs::path cache = out / ".tessaly-pages-clicont";
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(cache))) << ReadFile(scratch.path() / "stderr");
  EXPECT_NE(ReadFile(scratch.path() / "stderr").find(cache.string()), std::string::npos);

  const std::size_t before = LastSequence();
  const auto run =
      testing::RunCli({"-q", "-t", "2", "--continue", "-d", out.string(), address}, scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, GbkToUtf8(sim::GeneratedDocumentText("clicont", 30, false)));
  std::set<int> asked;
  PagesAsked("clicont", before, &asked);
  // Pages 1 to 10 come from the cache and are not asked again. The cache is gone once the run
  // completes.
  for (int k = 1; k <= 10; ++k) EXPECT_FALSE(asked.count(k)) << "page " << k << " asked again";
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
}

TEST(CliContinue, WithoutTheOptionAnInterruptKeepsNothing) {
  Service().ExportEnvironment();
  const sim::SimDocument document = sim::GeneratedDocument("clinocont", 30);
  Service().AddDocument(document);
  const auto release = testing::Flag();
  HoldLaterPages(document, release);
  ScratchFolder scratch("clinocont");
  const fs::path out = scratch.path() / "out";
  const std::size_t start = LastSequence();
  const pid_t pid =
      Spawn({"-q", "-t", "2", "-d", out.string(), sim::DocService::ViewAddress("clinocont")},
            scratch.path());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return PagesAsked("clinocont", start) >= 12; }, 30s));
  EXPECT_EQ(Interrupt(pid, [&] { *release = true; }), 130);
  // Without --continue the output folder is left empty.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(CliContinue, AnInterruptedDownloadIsTakenUpWithTheMissingRangesOnly) {
  Service().ExportEnvironment();
  sim::FileServer files(Service().Server());
  const std::string content = testing::PatternContent(50 * 10240);
  sim::ServedFile file = testing::File(content);
  // The file is 50 blocks of 10240 bytes. Every block offset from 20 * 10240 on stalls, so only
  // ranges before that can complete.
  for (int i = 20; i < 50; ++i) file.stallAlways.insert(i * 10240LL);
  const std::string fileAddress = files.Serve("/clicont/x.txt", file);
  sim::SimDocument document = sim::GeneratedDocument("clicontxt", 1);
  document.docType = "txt";
  document.title = testing::Gbk("report");
  document.textDocumentAddress = fileAddress;
  Service().AddDocument(document);
  ScratchFolder scratch("clicontxt");
  const fs::path out = scratch.path() / "out";
  const std::string address = sim::DocService::ViewAddress("clicontxt");
  // Collects "Range If-Range" for each ranged GET after the first `skip` requests. An empty
  // If-Range leaves a trailing space.
  const auto rangedGets = [&](std::size_t skip) {
    std::vector<std::string> ranges;
    const auto requests = files.RequestsFor("/clicont/x.txt");
    for (std::size_t i = skip; i < requests.size(); ++i)
      if (requests[i].method == "GET" && requests[i].HasHeader("Range"))
        ranges.push_back(requests[i].Header("Range") + " " + requests[i].Header("If-Range"));
    return ranges;
  };

  const pid_t pid = Spawn({"-q", "-t", "1", "--no-open", "--continue", "-d", out.string(), address},
                          scratch.path());
  ASSERT_GT(pid, 0);
  // Waiting for 21 ranged GETs lets the first run reach the stalled ranges before it is
  // interrupted.
  ASSERT_TRUE(WaitUntil([&] { return rangedGets(0).size() >= 21; }, 30s));
  EXPECT_EQ(Interrupt(pid), 130);
  const fs::path folder = out / "提取出的文件";
  // The interrupt leaves the partial file and its resume record in the extraction folder.
  EXPECT_TRUE(fs::is_regular_file(folder / "x.txt.tmp"));
  EXPECT_TRUE(fs::is_regular_file(folder / "x.txt.tmp.resume"));

  file.stallAlways.clear();
  // Serving the file again without stalls lets the second run finish.
  files.Serve("/clicont/x.txt", file);
  const std::size_t before = files.RequestsFor("/clicont/x.txt").size();
  const auto run = testing::RunCli(
      {"-q", "-t", "4", "--no-open", "--continue", "-d", out.string(), address}, scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(folder / "report.txt"), content);
  EXPECT_NE(run.err.find("resuming"), std::string::npos) << run.err;
  const auto asked = rangedGets(before);
  // Only the 30 ranges from 20 * 10240 on are asked again. substr(6) skips "bytes=", and each
  // request must carry If-Range, so the server sends a range only if the file is unchanged.
  EXPECT_EQ(asked.size(), 30u);
  for (const std::string& range : asked) {
    EXPECT_GE(TextToInteger(range.substr(6)), 20 * 10240) << range;
    EXPECT_NE(range.find(" "), range.size() - 1) << "no If-Range: " << range;
  }
  // The finished text is at report.txt, named from the title, and neither temporary file remains.
  EXPECT_FALSE(fs::exists(folder / "x.txt.tmp"));
  EXPECT_FALSE(fs::exists(folder / "x.txt.tmp.resume"));
}

}  // namespace
}  // namespace tessaly
