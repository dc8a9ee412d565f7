// Downloads from stock web servers (Debian's nginx-light and lighttpd) that
// compress text files for any client that allows it. Each test starts its own
// server on a free loopback port with a configuration in a private folder, and
// stops it by its process id.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/range-plan.h"
#include "download/segmented-downloader.h"
#include "loopback-ports.h"
#include "support/file-system.h"
#include "web/request-object.h"

// Passed to posix_spawn so that the server gets the test's own environment.
extern char** environ;

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;

// The binary paths below are where the Debian packages install them.
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

// One server process, in a process group of its own so that its workers can
// be reached if it must be killed.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts `argv` with its output in `outputPath`; true once `port` accepts
  // connections, within 5 s.
  bool Start(const std::vector<std::string>& argv, const std::string& outputPath, int port) {
    std::vector<char*> args;
    // posix_spawn wants non-const char pointers. The strings are not changed, and they only need
    // to live until the spawn call returns.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout is opened on outputPath, truncated, with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // stderr is made a copy of that stdout, so both streams land in one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_init(&attributes);
    // Group 0 together with POSIX_SPAWN_SETPGROUP makes a new group whose id is the child's pid,
    // which is the group that Stop reaches with kill(-pid_).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a full path. A failure comes back as
    // the return value, not through errno.
    const int error = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return false;
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      // If the child has exited before its port accepts, the start failed; Running has already
      // reaped it.
      if (!Running()) return false;
      if (LoopbackPortAccepts(port)) return true;
      std::this_thread::sleep_for(20ms);
    }
    // On a timeout the process may still be running, and the caller is expected to Stop it.
    return false;
  }

  // SIGTERM and a wait of up to 5 s; the group is killed only if that fails.
  void Stop() {
    // Nothing was started, or the child has already been reaped.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    // pid_ is still positive only if SIGTERM did not end the child within the wait.
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // Reset so that a second Stop, such as the one in the destructor, signals nothing.
      pid_ = -1;
    }
  }

 private:
  // Reaps the child as soon as it has exited and clears pid_ then, so no later call can signal a
  // pid that has been given to another process.
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  pid_t pid_ = -1;
};

enum class Server { kNginx, kLighttpd };

const char* ServerName(Server server) { return server == Server::kNginx ? "nginx" : "lighttpd"; }

// Every byte value, in an order no pattern repeats in.
std::string VariedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The seed is mixed with the size, and the steps below are a 64-bit xorshift with shifts 13, 7
  // and 17. The same size always gives the same bytes, so the test can compare a download with a
  // fresh copy.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ size;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each byte is the top 8 bits of the state.
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

// One access-log line: method, path, Range ("-" none), status, Content-Encoding.
struct LogLine {
  std::string method;
  std::string path;
  std::string range;
  int status = 0;
  std::string encoding;
};

// Field order follows the log formats written in Command. A missing log gives an empty list, and a
// line with missing fields keeps the defaults in LogLine.
std::vector<LogLine> ReadAccessLog(const std::string& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    // METHOD PATH "RANGE" STATUS BYTES "ENCODING"
    LogLine line;
    std::istringstream fields(text);
    std::string range, bytes, encoding;
    fields >> line.method >> line.path >> range >> line.status >> bytes >> encoding;
    // Strips one pair of surrounding quotes; any other value comes back unchanged.
    auto unquote = [](const std::string& s) {
      return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
    };
    line.range = unquote(range);
    line.encoding = unquote(encoding);
    lines.push_back(line);
  }
  return lines;
}

// Shared by both parameterized fixtures. The fixtures call StartServer inside
// ASSERT_NO_FATAL_FAILURE, because its ASSERTs only return from StartServer itself.
class RealServerBase {
 protected:
  // Makes the folders, writes `files` into the document root and starts the
  // server; a missing server binary fails here.
  void StartServer(Server server, const std::vector<std::pair<std::string, std::string>>& files) {
    server_ = server;
    const char* binary = server == Server::kNginx ? kNginx : kLighttpd;
    ASSERT_TRUE(std::filesystem::exists(binary))
        << binary << " is missing: install the Debian packages nginx-light, lighttpd and "
        << "lighttpd-mod-deflate (scripts/setup.sh does)";
    // Every path below is built by plain concatenation onto folder_.
    folder_ = ToSystemPath(MakePrivateTempDirectory("tessaly-real-server-"));
    ASSERT_FALSE(folder_.empty());
    root_ = folder_ + "www/";
    output_ = folder_ + "out/";
    ASSERT_TRUE(std::filesystem::create_directories(root_));
    for (const auto& [name, content] : files) {
      ASSERT_TRUE(WriteWholeFile(FromSystemPath(root_ + name), content));
    }
    accessLog_ = folder_ + "access.log";
    // A port can be taken between the look and the server's bind: try again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
      port_ = FreeLoopbackPort();
      // A port of 0 is taken to mean that no free port was found.
      ASSERT_NE(port_, 0);
      if (process_.Start(Command(), folder_ + "output.log", port_)) return;
      // Kills a server that is still running but never accepted connections before the next try.
      process_.Stop();
    }
    FAIL() << ServerName(server) << " did not start; its output:\n"
           << ReadWholeFile(FromSystemPath(folder_ + "output.log")) << "\nerror log:\n"
           << ReadWholeFile(FromSystemPath(folder_ + "error.log"));
  }

  void StopServerAndRemoveFolder() {
    // The server is stopped before its folder, logs included, is removed.
    process_.Stop();
    if (!folder_.empty()) {
      // The error_code overload keeps a failed removal from throwing during teardown.
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  std::string Address(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  Server server_ = Server::kNginx;
  std::string folder_;
  std::string root_;
  std::string output_;
  std::string accessLog_;
  int port_ = 0;
  ServerProcess process_;

 private:
  std::vector<std::string> Command() {
    // Decides whether nginx gets the "user root;" directive.
    const bool root = ::geteuid() == 0;
    std::ofstream conf(folder_ + "server.conf", std::ios::trunc);
    if (server_ == Server::kNginx) {
      // As root the workers would otherwise run as nobody, who cannot enter
      // the private folder; as anyone else the directive is not allowed.
      conf << (root ? "user root;\n" : "") << "worker_processes 1;\n"
           << "pid " << folder_ << "nginx.pid;\n"
           << "error_log " << folder_ << "error.log;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n"
           << "  log_format ranges '$request_method $uri \"$http_range\" $status "
              "$body_bytes_sent \"$sent_http_content_encoding\"';\n"
           << "  access_log " << accessLog_ << " ranges;\n";
      // Each of nginx's temporary paths points into the private folder.
      for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf << "  " << temp << "_temp_path " << folder_ << temp << ";\n";
      }
      // gzip_min_length 1 lets even a one-byte text file be compressed for a client that allows
      // it.
      conf << "  types { text/plain txt; }\n"
           << "  default_type application/octet-stream;\n"
           << "  gzip on; gzip_types text/plain; gzip_min_length 1;\n"
           << "  server { listen 127.0.0.1:" << port_ << "; root " << root_ << "; }\n"
           << "}\n";
      // "daemon off;" keeps nginx in the foreground, so the spawned pid is the master process that
      // Stop signals.
      return {
          kNginx, "-p",         folder_, "-e", folder_ + "error.log", "-c", folder_ + "server.conf",
          "-g",   "daemon off;"};
    }
    // Without server.username lighttpd keeps the user it was started as.
    conf << "server.document-root = \"" << root_ << "\"\n"
         << "server.bind = \"127.0.0.1\"\n"
         << "server.port = " << port_ << "\n"
         << "server.errorlog = \"" << folder_ << "error.log\"\n"
         << "server.modules = (\"mod_deflate\", \"mod_accesslog\")\n"
         << "accesslog.filename = \"" << accessLog_ << "\"\n"
         << "accesslog.format = \"%m %U \\\"%{Range}i\\\" %>s %b \\\"%{Content-Encoding}o\\\"\"\n"
         << "mimetype.assign = (\".txt\" => \"text/plain\")\n"
         << "deflate.mimetypes = (\"text/plain\")\n"
         << "deflate.allowed-encodings = (\"gzip\", \"deflate\")\n"
         << "deflate.min-compress-size = 1\n";
    // -D keeps lighttpd in the foreground as well.
    return {kLighttpd, "-D", "-f", folder_ + "server.conf"};
  }
};

struct SizeCase {
  Server server;
  std::int64_t size;
};

// Lets gtest print a SizeCase readably in failure messages.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << ServerName(c.server) << " " << c.size;
}

class RealServer : public RealServerBase, public ::testing::TestWithParam<SizeCase> {
 protected:
  void TearDown() override { StopServerAndRemoveFolder(); }
};

TEST_P(RealServer, DownloadsTheExactBytesWithEachPlannedRangeOnce) {
  const SizeCase c = GetParam();
  const std::string name = "f" + std::to_string(c.size) + ".txt";
  const std::string content = VariedBytes(static_cast<std::size_t>(c.size));
  ASSERT_NO_FATAL_FAILURE(StartServer(c.server, {{name, content}}));

  DownloadTaskState task;
  SegmentedDownloader downloader(task);
  downloader.Configure({Address(name), FromSystemPath(output_), 5});
  downloader.Start();
  // Polls every 10 ms until the download is Done or Failed, or 20 s have passed.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  DownloadStatus status = downloader.QueryStatus();
  while (status.phase != DownloadPhase::Done && status.phase != DownloadPhase::Failed &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    status = downloader.QueryStatus();
  }
  // Called whatever the outcome, so no transfer outlives the test.
  downloader.Abort();
  ASSERT_EQ(status.phase, DownloadPhase::Done) << "failure " << static_cast<int>(status.failure)
                                               << ", " << static_cast<int>(task.phase.load());
  EXPECT_EQ(ToSystemPath(status.filePath), output_ + name);
  const Bytes fetched = ReadWholeFile(status.filePath);
  EXPECT_EQ(fetched.size(), content.size());
  EXPECT_TRUE(fetched == content) << "the downloaded bytes differ";
  EXPECT_EQ(status.TotalSize64(), c.size);
  EXPECT_EQ(status.BytesDone64(), c.size);

  // lighttpd answers no HEAD with 206, and no server has a range of an empty
  // file: those come whole. nginx serves every planned range.
  process_.Stop();  // lighttpd writes its log on the way out
  const bool ranges = c.server == Server::kNginx && c.size > 0;
  std::vector<LogLine> gets;
  for (const LogLine& line : ReadAccessLog(accessLog_)) {
    EXPECT_EQ(line.path, "/" + name);
    // No response, HEAD or GET, may have been compressed, although these servers compress text for
    // any client that allows it.
    EXPECT_EQ(line.encoding, "-") << line.method << " " << line.range;
    if (line.method == "GET") gets.push_back(line);
  }
  if (!ranges) {
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].range, "-");
    EXPECT_EQ(gets[0].status, 200);
    return;
  }
  // Example: 1 << 20 = 1048576 bytes is 102.4 blocks, so 103 ranges, the last of them open.
  const std::int64_t count = RangeCountFor(c.size, kDefaultBlockSize);
  // Exactly one GET per planned range: no range was retried and none was added.
  ASSERT_EQ(gets.size(), static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string range = "bytes=" + RangeText(i, count, kDefaultBlockSize);
    int seen = 0;
    for (const LogLine& line : gets) {
      if (line.range == range) {
        ++seen;
        EXPECT_EQ(line.status, 206) << range;
      }
    }
    // Each planned range must appear once, answered with 206.
    EXPECT_EQ(seen, 1) << range;
  }
}

std::string SizeCaseName(const ::testing::TestParamInfo<SizeCase>& info) {
  // Gives names such as "nginx_10241", made of letters, digits and underscores only.
  return std::string(ServerName(info.param.server)) + "_" + std::to_string(info.param.size);
}

// Sizes: empty, one byte, exactly one block, one block plus one byte, and 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    Files, RealServer,
    ::testing::Values(SizeCase{Server::kNginx, 0}, SizeCase{Server::kNginx, 1},
                      SizeCase{Server::kNginx, 10240}, SizeCase{Server::kNginx, 10241},
                      SizeCase{Server::kNginx, 1 << 20}, SizeCase{Server::kLighttpd, 0},
                      SizeCase{Server::kLighttpd, 1}, SizeCase{Server::kLighttpd, 10240},
                      SizeCase{Server::kLighttpd, 10241}, SizeCase{Server::kLighttpd, 1 << 20}),
    SizeCaseName);

class RealServerSetup : public RealServerBase, public ::testing::TestWithParam<Server> {
 protected:
  void TearDown() override { StopServerAndRemoveFolder(); }
};

// Without this the tests above would show nothing about compression.
TEST_P(RealServerSetup, CompressesTextForAClientThatAllowsIt) {
  const std::string content = VariedBytes(10241);
  ASSERT_NO_FATAL_FAILURE(StartServer(GetParam(), {{"a.txt", content}}));
  HttpRequestObject request;
  ASSERT_TRUE(request.Open("GET", Address("a.txt"), true));
  request.SetRequestHeader("Accept-Encoding", "gzip, deflate");
  // A compressing server answers this with 200 and the whole body, not with 206.
  request.SetRequestHeader("Range", "bytes=0-10239");
  request.Send();
  ASSERT_TRUE(request.WaitForResponse(10));
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.GetResponseHeader("Content-Encoding"), "gzip");
  // Shows that the body was not sent as the raw first block.
  EXPECT_NE(request.ResponseBody(), content.substr(0, 10240));
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerSetup,
                         ::testing::Values(Server::kNginx, Server::kLighttpd),
                         [](const ::testing::TestParamInfo<Server>& info) {
                           return std::string(ServerName(info.param));
                         });

}  // namespace
}  // namespace tessaly::testing
