// The whole plain-text path through tessaly-cli: view page, file server,
// download, rename, opening.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "../download/download-fixture.h"
#include "cli-runner.h"
#include "job-harness.h"

// Declared so RunCliQuietly can copy this process's own environment, because posix_spawn hands the
// child only the envp it is given.
extern char** environ;

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// TESSALY_CLI wins if set; otherwise the path comes from the running test binary, two folders up
// and then app/tessaly-cli, so /b/x/test gives /b/app/tessaly-cli.
std::string CliBinary() {
  if (const char* path = std::getenv("TESSALY_CLI")) return path;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" /
          "tessaly-cli")
      .string();
}

// A missing or unreadable file gives an empty string rather than an error, which openedLines
// relies on while the log does not exist yet.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Exit status of the command; it is ended by its pid after 30 s.
int RunCliQuietly(std::vector<std::string> args, const std::string& openCommand) {
  // The binary goes first, so argv[0] is both the program posix_spawn runs and the child's
  // argv[0].
  args.insert(args.begin(), CliBinary());
  std::vector<char*> argv;
  // The pointers point into the strings of `args`, so `args` must outlive the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Added after the copied environment, so the CLI is handed the test's opener script as its open
  // command.
  env.push_back("TESSALY_OPEN_COMMAND=" + openCommand);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // A failed spawn gives -1, which no exit status (0 to 255) can equal.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + 30s;
  // Polls every 5 ms with WNOHANG, so the 30 s limit can be checked between polls.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // The killed child is reaped before returning, so no zombie is left behind.
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Anything other than a normal exit, such as death by a signal, gives -3.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

TEST(TextDocumentCli, TitledFileIsDownloadedRenamedAndOpened) {
  testing::ScratchFolder scratch("txtcli");
  sim::FileServer files(testing::Service().Server());
  // 25000 bytes in ranges of 10240 make three ranged GETs per run, which is where the 6 below
  // comes from.
  const std::string content = testing::PatternContent(25000);
  sim::ServedFile file;
  file.content = content;
  // A dated file has a validator, so it comes in ranges rather than in one GET.
  file.lastModified = true;
  const std::string address = files.Serve("/txtcli/x.txt", file);

  sim::SimDocument document = sim::GeneratedDocument("clitxtok", 1);
  document.docType = "txt";
  // The title goes through testing::Gbk, while the saved file is expected under the UTF-8 name
  // 报告.txt.
  document.title = testing::Gbk("报告");
  document.textDocumentAddress = address;
  testing::Service().AddDocument(document);
  testing::Service().ExportEnvironment();

  // The opener records each path it is given, one a line.
  const auto openLog = scratch.path() / "opened";
  const auto opener = scratch.path() / "opener.sh";
  {
    std::ofstream script(opener);
    // The script appends its first argument and a newline to the log, so each call adds exactly
    // one line.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << openLog.string() << "'\n";
  }
  // owner_all makes the script executable, which posix_spawn inside the CLI needs.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

  const auto out = scratch.path() / "out";
  std::filesystem::create_directories(out);
  const auto folder = out / "提取出的文件";
  const std::vector<std::string> args = {
      "-q", "--open", "-t", "8", "-d", out.string(), sim::DocService::ViewAddress("clitxtok")};
  // The log is polled for up to 5 s until it holds `count` lines. If it never does, whatever was
  // read is still returned, so the EXPECT shows the partial log.
  auto openedLines = [&](std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    std::string log;
    while (std::chrono::steady_clock::now() < end) {
      log = Slurp(openLog);
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return log;
  };

  // ASSERT, because every check after it is meaningless if the run failed.
  ASSERT_EQ(RunCliQuietly(args, opener.string()), 0);
  EXPECT_EQ(Slurp(folder / "报告.txt"), content);
  // The download is renamed from the server's name, not copied, so no x.txt is left.
  EXPECT_FALSE(std::filesystem::exists(folder / "x.txt"));
  EXPECT_EQ(openedLines(1), (folder / "报告.txt").string() + "\n");

  // Again: the new file keeps the server's name; the first 报告.txt is opened.
  ASSERT_EQ(RunCliQuietly(args, opener.string()), 0);
  // With 报告.txt already present, the second download stays as x.txt, and both files hold the
  // content.
  EXPECT_EQ(Slurp(folder / "x.txt"), content);
  EXPECT_EQ(Slurp(folder / "报告.txt"), content);
  EXPECT_EQ(openedLines(2),
            (folder / "报告.txt").string() + "\n" + (folder / "报告.txt").string() + "\n");

  int ranged = 0;
  for (const auto& request : files.RequestsFor("/txtcli/x.txt")) {
    ranged += request.method == "GET" && request.HasHeader("Range");
  }
  // Two runs of three ranges each.
  EXPECT_EQ(ranged, 6);
}

// A server that names no version of its file: one GET, and the command says
// why on standard error.
TEST(TextDocumentCli, WithoutAValidatorTheFileComesInOneGetAndTheCommandSaysSo) {
  testing::ScratchFolder scratch("txtclinv");
  sim::FileServer files(testing::Service().Server());
  const std::string content = testing::PatternContent(25000);
  sim::ServedFile file;
  // No lastModified, so the file has no validator and must come in a single GET.
  file.content = content;
  const std::string address = files.Serve("/txtclinv/x.txt", file);
  sim::SimDocument document = sim::GeneratedDocument("clitxtnv", 1);
  document.docType = "txt";
  document.title = testing::Gbk("无版本");
  document.textDocumentAddress = address;
  testing::Service().AddDocument(document);
  testing::Service().ExportEnvironment();

  const auto out = scratch.path() / "out";
  const testing::CliRun run = testing::RunCli(
      {"-q", "--no-open", "-t", "4", "-d", out.string(), sim::DocService::ViewAddress("clitxtnv")},
      scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Slurp(out / "提取出的文件" / "无版本.txt"), content);
  // The note must appear as its own line, prefixed with the program name.
  EXPECT_NE(run.err.find("tessaly-cli: " + std::string(kWholeWithoutValidatorNote) + "\n"),
            std::string::npos)
      << run.err;
  std::vector<std::string> gets;
  for (const auto& request : files.RequestsFor("/txtclinv/x.txt"))
    if (request.method == "GET") gets.push_back(request.Header("Range"));
  // Exactly one GET, with an empty Range value.
  EXPECT_EQ(gets, std::vector<std::string>{""});
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

TEST(TextDocumentCli, TheDownloadShowsBytesAndTotalInAnyWidth) {
  testing::ScratchFolder scratch("txtclipty");
  sim::FileServer files(testing::Service().Server());
  sim::ServedFile file;
  // 300000 / 1024 = 292.97, shown as 293.0 KiB.
  file.content = testing::PatternContent(300000);
  file.lastModified = true;
  sim::SimDocument document = sim::GeneratedDocument("clitxtpty", 1);
  document.docType = "txt";
  document.textDocumentAddress = files.Serve("/txtclipty/x.txt", file);
  testing::Service().AddDocument(document);
  testing::Service().ExportEnvironment();
  for (const unsigned short columns : {20, 40, 80, 200}) {
    SCOPED_TRACE(columns);
    const testing::CliRun run = testing::RunCliOnTerminal(
        {"-t", "4", "-d", scratch.path().string(), sim::DocService::ViewAddress("clitxtpty")},
        scratch.path(), columns);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string err = run.err;
    // Strips each three-byte erase-to-end-of-line escape, so only visible text is measured.
    for (std::size_t at; (at = err.find("\x1b[K")) != std::string::npos;) err.erase(at, 3);
    bool figures = false;
    std::size_t start = 0;
    // Splits on both \r and \n. The loop runs to at == size so the last piece is also checked.
    for (std::size_t at = 0; at <= err.size(); ++at) {
      if (at < err.size() && err[at] != '\r' && err[at] != '\n') continue;
      const std::string piece = err.substr(start, at - start);
      start = at + 1;
      // The updating line stays inside the terminal; message lines may wrap.
      if (piece.rfind("tessaly-cli:", 0) != 0) {
        // Strictly less, so the progress line never fills the last column.
        EXPECT_LT(testing::TerminalColumns(piece), columns) << piece;
      }
      // The total is the file's 293.0 KiB.
      if (piece.find("/293.0 KiB") != std::string::npos) figures = true;
    }
    // Below 80 columns the figures may be left out, so they are only required at 80 and wider.
    if (columns >= 80) {
      EXPECT_TRUE(figures) << run.err;
    }
  }
}

}  // namespace
}  // namespace tessaly
