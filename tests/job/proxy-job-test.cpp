// Whole paged jobs with pictures through a real proxy (tinyproxy), a dead one,
// and tessaly-cli's --proxy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../web/tinyproxy-process.h"
#include "job-harness.h"
#include "platform/codepage.h"
#include "support/file-names.h"
#include "support/file-system.h"
#include "support/program-directory.h"

namespace tessaly {
namespace {

using testing::Gbk;
using testing::ScratchFolder;
using testing::Service;
using testing::TinyProxy;

// These are the picture sizes of the three pages. Each page gets its own size, so a saved file can
// be matched to its page. ExpectPictures walks this list, and PictureDocument has exactly as many
// pages as the list has entries.
const std::vector<std::size_t> kPictureBytes = {1500, 1600, 1700};

// Builds a three-page generated document. Its title is a fixed GBK prefix followed by the id.
// ExpectPictures rebuilds the folder name from the same prefix and id, so the two must stay in
// step.
sim::SimDocument PictureDocument(const std::string& id) {
  sim::SimDocument document = sim::GeneratedDocument(id, 3);
  document.title = Gbk("代理") + id;
  for (std::size_t p = 0; p < kPictureBytes.size(); ++p)
    document.pages[p].imageBytes = kPictureBytes[p];
  return document;
}

// Reads the whole file in binary, so picture bytes and CRLF text compare exactly. A missing file
// gives an empty string, which fails the comparison with the path shown.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pictures saved for the document, as the service serves them.
void ExpectPictures(const std::filesystem::path& programFolder, const std::string& id) {
  // The folder is program folder, then image root, then title, with both names converted from GBK
  // to UTF-8 for the file system.
  const auto folder =
      programFolder / GbkToUtf8(Text(texts::kImageRoot)) / GbkToUtf8(Gbk("代理") + id);
  for (std::size_t p = 0; p < kPictureBytes.size(); ++p) {
    // Pictures are named by page number from 1. For example, p = 0 gives "1.png", which must equal
    // MakePng(1500, 1).
    const auto file = folder / (std::to_string(p + 1) + ".png");
    EXPECT_EQ(ReadFile(file), sim::MakePng(kPictureBytes[p], static_cast<unsigned>(p + 1))) << file;
  }
  // Nothing beyond the document's three pages was saved.
  EXPECT_FALSE(std::filesystem::exists(folder / "4.png"));
}

// The next search starts one character past the last match, so overlapping matches count. For
// example, "aa" in "aaa" counts 2.
std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

class ProxyJobTest : public ::testing::Test {
 protected:
  // Calling Service() makes the shared simulated service exist before any test uses it.
  void SetUp() override { Service(); }
  // Undoes every process-wide change a test can make: the proxy variables, the proxy override, the
  // loaded web settings and the program directory. Later tests therefore start with no proxy.
  void TearDown() override {
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy"}) ::unsetenv(name);
    SetProxyOverride(std::nullopt);
    ReloadWebSettingsForTesting();
    SetProgramDirectory("");
  }
  // After the harness has exported the service's environment.
  static void UseProxy(const std::string& proxy) {
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("https_proxy", proxy.c_str(), 1);
    // Web settings are read from the environment only when reloaded, so the new proxy variables
    // take effect only after this call.
    ReloadWebSettingsForTesting();
  }
};

TEST_F(ProxyJobTest, PagedJobWithPicturesThroughTheProxy) {
  sim::TestServer& server = Service().Server();
  // The proxy may CONNECT only to the listed ports: 443 and the service's HTTPS and HTTP ports.
  TinyProxy proxy({443, server.HttpsPort(), server.HttpPort()});
  ASSERT_TRUE(proxy.Start()) << proxy.Problem();
  ScratchFolder scratch("proxyjob");
  SetProgramDirectory(scratch.path().string());
  Service().AddDocument(PictureDocument("proxyjob"));
  // Cleared so that the request count below sees only this job's requests.
  Service().ClearRequests();

  testing::JobHarness job;
  UseProxy(proxy.Url());
  // This is the baseline, so only connections opened during this job are compared with the proxy
  // log.
  const std::size_t connectionsBefore = server.ConnectionCount();
  job.Configure(sim::DocService::ViewAddress("proxyjob"), 2, false, false, true);
  job.Run();

  ASSERT_FALSE(job.state.result.imageFolder.empty());
  // The text box must hold the document text, then CRLF, then the saved-pictures note with the
  // folder as displayed, then the PDF name built from the title.
  EXPECT_EQ(job.window.GetText(Control::编辑框1), sim::GeneratedDocumentText("proxyjob", 3, false) +
                                                      "\r\n" + Utf8ToGbk("图片已保存到：") +
                                                      PathForDisplay(job.state.result.imageFolder) +
                                                      Utf8ToGbk("；PDF：代理proxyjob.pdf"));
  EXPECT_TRUE(FailedPages(job.state).empty());
  ExpectPictures(scratch.path(), "proxyjob");
  // This is a lower bound: each picture must have been asked for at least once.
  EXPECT_GE(testing::RequestsWithPathPrefix("/sim/image/proxyjob/"), kPictureBytes.size());
  // Every connection the service accepted was a tunnel the proxy opened.
  const std::size_t connections = server.ConnectionCount() - connectionsBefore;
  const std::string log = proxy.Log();
  EXPECT_GT(connections, 0u);
  // Each tunnel shows as one CONNECT line to one of the two service ports. The sum must equal the
  // service's new connections, so no connection went around the proxy.
  EXPECT_EQ(
      Occurrences(log, "CONNECT 127.0.0.1:" + std::to_string(server.HttpsPort()) + " HTTP/1.1") +
          Occurrences(log, "CONNECT 127.0.0.1:" + std::to_string(server.HttpPort()) + " HTTP/1.1"),
      connections)
      << log;
}

TEST_F(ProxyJobTest, DeadProxyFailsTheJobInsteadOfDroppingThePictures) {
  ScratchFolder scratch("deadproxyjob");
  SetProgramDirectory(scratch.path().string());
  Service().AddDocument(PictureDocument("deadproxyjob"));
  Service().ClearRequests();

  testing::JobHarness job;
  // A free loopback port has nothing listening on it, so every connection to this proxy is
  // refused.
  UseProxy("http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
  job.Configure(sim::DocService::ViewAddress("deadproxyjob"), 2, false, false, true);
  job.Run();

  // The job reports failure in the text box instead of finishing without its pictures.
  EXPECT_EQ(job.window.GetText(Control::编辑框1), Gbk("提取失败"));
  // No request reached the service, so nothing went around the dead proxy.
  EXPECT_TRUE(Service().Requests().empty());
  // The scratch folder stays empty, with not even a partial picture folder.
  EXPECT_TRUE(scratch.Entries().empty());
}

// The status stays -1 when the program could not be started.
struct CliRun {
  int status = -1;
  std::string out, err;
};

// Runs the command-line program with the current environment plus extraEnvironment. Its stdout and
// stderr go to files in folder. It waits at most 60 s, then returns the status and both outputs.
CliRun RunCli(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
              const std::vector<std::string>& extraEnvironment) {
  // By default the program is found two levels above the test executable, under app. TESSALY_CLI,
  // when set, names it instead.
  std::vector<std::string> args = {
      (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" /
       "tessaly-cli")
          .string()};
  if (const char* path = std::getenv("TESSALY_CLI")) args[0] = path;
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // The inherited environment carries the service's exported settings, so the child reaches the
  // simulated service.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string outPath = (folder / "stdout").string(), errPath = (folder / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, descriptors 1 and 2 are replaced by files that are truncated on each run and
  // readable by the owner only.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  CliRun run;
  // posix_spawn does no PATH search, so argv[0] must be a usable path.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  int status = 0;
  // The child is polled with WNOHANG, so a hung program can be killed after 60 s instead of
  // blocking the test.
  const bool ended = testing::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                        std::chrono::seconds(60));
  if (!ended) {
    // The killed child is reaped so no zombie is left, and status then records the signal.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "tessaly-cli did not end within 60 s";
  }
  // A normal exit gives its exit code. A death by signal gives 128 plus the signal number, as
  // shells report it; for example, SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

TEST_F(ProxyJobTest, CliProxyOptionOverridesTheEnvironment) {
  sim::TestServer& server = Service().Server();
  Service().AddDocument(PictureDocument("cliproxy"));
  Service().ExportEnvironment();
  const std::string address = sim::DocService::ViewAddress("cliproxy");
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  // Both proxy variables point at a dead proxy, so any run that follows the environment fails.
  const std::vector<std::string> deadEnvironment = {"http_proxy=" + dead, "https_proxy=" + dead};

  {
    ScratchFolder scratch("clideadproxy");
    const CliRun run =
        RunCli({"-q", "--images", "--no-open", "-d", scratch.path().string(), address},
               scratch.path(), deadEnvironment);
    // Status 1 is the failure that the dead proxy from the environment causes.
    EXPECT_EQ(run.status, 1) << run.err;
  }
  {
    ScratchFolder scratch("clinoproxy");
    // An empty --proxy value turns the proxy off over the environment, so this run goes straight
    // to the service.
    const CliRun run = RunCli(
        {"-q", "--images", "--no-open", "--proxy", "", "-d", scratch.path().string(), address},
        scratch.path(), deadEnvironment);
    EXPECT_EQ(run.status, 0) << run.err;
    // With -q, stdout holds only the document text, in UTF-8.
    EXPECT_EQ(run.out, GbkToUtf8(sim::GeneratedDocumentText("cliproxy", 3, false)));
    ExpectPictures(scratch.path(), "cliproxy");
  }
  {
    // This proxy allows tunnels only to 443 and the HTTPS port.
    TinyProxy proxy({443, server.HttpsPort()});
    ASSERT_TRUE(proxy.Start()) << proxy.Problem();
    ScratchFolder scratch("cliproxy");
    const CliRun run = RunCli({"-q", "--images", "--no-open", "--proxy=" + proxy.Url(), "-d",
                               scratch.path().string(), address},
                              scratch.path(), deadEnvironment);
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectPictures(scratch.path(), "cliproxy");
    // A CONNECT in this proxy's log shows that the option's proxy was used and the dead one from
    // the environment was not.
    EXPECT_TRUE(proxy.LogShows("CONNECT 127.0.0.1:" + std::to_string(server.HttpsPort())))
        << proxy.Log();
  }
}

TEST_F(ProxyJobTest, CliProxyOptionInTheHelpAndMalformedValuesRefused) {
  ScratchFolder scratch("cliproxyhelp");
  const CliRun help = RunCli({"--help"}, scratch.path(), {});
  EXPECT_EQ(help.status, 0);
  // The help must name both forms of the option and the three variables involved.
  for (const char* word : {"--proxy URL", "--proxy \"\"", "http_proxy", "https_proxy", "no_proxy"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // A space or tab in the value is refused with status 2. Here "x" only fills the address
  // argument.
  for (const char* bad : {"http://a b", "http://a\tb"}) {
    const CliRun run = RunCli({"--proxy", bad, "x"}, scratch.path(), {});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("the proxy must be an address"), std::string::npos) << run.err;
  }
  // A trailing --proxy has no value and is refused with status 2 as well.
  const CliRun missing = RunCli({"x", "--proxy"}, scratch.path(), {});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--proxy needs a value"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace tessaly
