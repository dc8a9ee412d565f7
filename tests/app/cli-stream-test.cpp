// tessaly-cli writes each page's text as soon as the pages before it are done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli-runner.h"
#include "job-harness.h"

extern char** environ;

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using testing::CliPath;
using testing::HoldPage;
using testing::ScratchFolder;
using testing::Service;
using testing::WaitUntil;

// The command with its standard output on a pipe the test reads as it goes.
class PipedCli {
 public:
  explicit PipedCli(std::vector<std::string> arguments) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    arguments.insert(arguments.begin(), CliPath());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~PipedCli() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Reads until `done` holds of what came so far, the pipe closes or `limit`
  // passes; what came so far.
  const std::string& ReadUntil(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(read_) && !closed_ && std::chrono::steady_clock::now() < end) {
      pollfd poll{out_, POLLIN, 0};
      if (::poll(&poll, 1, 50) <= 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) {
        closed_ = true;
      } else {
        read_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return read_;
  }
  const std::string& ReadAll(std::chrono::milliseconds limit) {
    return ReadUntil([](const std::string&) { return false; }, limit);
  }
  bool Closed() const { return closed_; }

  int Wait(std::chrono::seconds limit) {
    const int status = testing::WaitForCli(pid_, limit);
    pid_ = 0;
    return status;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  std::string read_;
  bool closed_ = false;
};

std::string PagesText(const std::string& id, int from, int to) {
  std::string text;
  for (int page = from; page <= to; ++page)
    text += GbkToUtf8(sim::GeneratedPageFile(id, page, false));
  return text;
}

TEST(CliStream, TheFirstPageReachesThePipeBeforeTheLastIsFetched) {
  ScratchFolder scratch("clistream");
  const int count = 300;
  const sim::SimDocument document = sim::GeneratedDocument("clistream", count);
  Service().AddDocument(document);
  Service().ExportEnvironment();
  const std::string first = PagesText("clistream", 1, 1);
  std::atomic<bool> firstSeen{false};
  const auto held = HoldPage(document, count, [&firstSeen] { return firstSeen.load(); });

  PipedCli cli(
      {"-q", "-t", "20", "-d", scratch.path().string(), sim::DocService::ViewAddress("clistream")});
  const std::string& early =
      cli.ReadUntil([&](const std::string& out) { return out.size() >= first.size(); }, 10s);
  // Page 300 is still held: whatever came out came before it was answered.
  EXPECT_FALSE(held->answered.load());
  EXPECT_EQ(early.substr(0, first.size()), first);
  firstSeen = true;

  const std::string& all = cli.ReadAll(60s);
  EXPECT_TRUE(cli.Closed());
  EXPECT_EQ(cli.Wait(60s), 0);
  EXPECT_FALSE(held->heldOut.load()) << "page 300 was answered only when its hold ran out";
  // Exactly the text the whole run writes, only earlier.
  EXPECT_EQ(all, GbkToUtf8(sim::GeneratedDocumentText("clistream", count, false)));
}

TEST(CliStream, AnInterruptLeavesTheContiguousPagesWritten) {
  ScratchFolder scratch("clistreamint");
  const int count = 60;
  const sim::SimDocument document = sim::GeneratedDocument("clistreamint", count);
  Service().AddDocument(document);
  Service().ExportEnvironment();
  std::atomic<bool> ended{false};
  // Page 41 is not answered before the command ends (its worker finishes it
  // once the hold's 10 s run out): its text and those after it never come.
  const auto held = HoldPage(document, 41, [&ended] { return ended.load(); });
  const std::string forty = PagesText("clistreamint", 1, 40);

  PipedCli cli({"-q", "-t", "4", "-d", scratch.path().string(),
                sim::DocService::ViewAddress("clistreamint")});
  cli.ReadUntil([&](const std::string& out) { return out.size() >= forty.size(); }, 30s);
  ASSERT_TRUE(WaitUntil(
      [] { return testing::RequestsWithPathPrefix("/sim/content/clistreamint/41.json") >= 1; }));
  kill(cli.Pid(), SIGINT);
  const std::string& all = cli.ReadAll(40s);
  EXPECT_EQ(cli.Wait(40s), 130);
  ended = true;
  EXPECT_EQ(all, forty);
}

}  // namespace
}  // namespace tessaly
