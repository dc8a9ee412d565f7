// A tinyproxy of a test's own: configuration, log and pid file in a private
// folder, run in the foreground and stopped by its pid.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "loopback-ports.h"

extern char** environ;

namespace tessaly::testing {

class TinyProxy {
 public:
  // tinyproxy tunnels (CONNECT) only to the ports listed here.
  explicit TinyProxy(std::vector<int> connectPorts) : connectPorts_(std::move(connectPorts)) {}
  ~TinyProxy() { Stop(); }
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  // False, with `Problem()` saying why, when tinyproxy is missing or does not
  // listen within 10 s.
  bool Start() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessaly-tinyproxy-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return Fail("cannot make a private folder");
    folder_ = pattern;
    // A port taken between the probe and tinyproxy's bind gets another try.
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreeLoopbackPort();
      if (port_ == 0) return Fail("no free loopback port");
      WriteConfiguration();
      if (!Spawn()) return false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        if (LoopbackPortAccepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid_ > 0) {
        StopProcess();
        return Fail("tinyproxy did not listen within 10 s");
      }
    }
    return Fail("tinyproxy ended at start: " + ReadFile(folder_ / "output"));
  }

  void Stop() {
    StopProcess();
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
    }
  }

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Problem() const { return problem_; }
  std::string Log() const { return ReadFile(folder_ / "log"); }

  // True once the log holds `text`, within 5 s (lines may be written just after
  // the answer went out).
  bool LogShows(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Fail(const std::string& problem) {
    problem_ = problem;
    return false;
  }

  void WriteConfiguration() {
    std::ofstream conf(folder_ / "tinyproxy.conf", std::ios::trunc);
    conf << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Allow 127.0.0.1\n"
         << "Timeout 30\n"
         << "LogFile \"" << (folder_ / "log").string() << "\"\n"
         << "LogLevel Connect\n"
         << "PidFile \"" << (folder_ / "tinyproxy.pid").string() << "\"\n"
         << "MaxClients 50\n";
    // Without User it keeps the caller's user, root included, so it can
    // always write into this private folder.
    for (int port : connectPorts_) conf << "ConnectPort " << port << "\n";
  }

  bool Spawn() {
    const std::string conf = (folder_ / "tinyproxy.conf").string();
    const std::string output = (folder_ / "output").string();
    std::vector<std::string> args = {"tinyproxy", "-d", "-c", conf};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = ::posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return Fail("cannot run tinyproxy (install it: scripts/setup.sh)");
    }
    return true;
  }

  void StopProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  std::vector<int> connectPorts_;
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string problem_;
};

}  // namespace tessaly::testing
