// Running tessaly-cli as a user does: output in files, or standard error on a
// pseudo-terminal of a chosen width.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaly::testing {

inline std::string CliPath() {
  if (const char* path = std::getenv("TESSALY_CLI")) return path;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" /
          "tessaly-cli")
      .string();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct CliRun {
  int status = -1;
  std::string out, err;
};

// The command line and environment, ready for exec. The command's language
// is English (LANG=C.UTF-8) whatever the tests' own locale, unless the extra
// environment names one; an extra variable replaces an inherited one.
struct CliCommand {
  CliCommand(const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnvironment) {
    args.push_back(CliPath());
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> extra = {"LANG=C.UTF-8"};
    extra.insert(extra.end(), extraEnvironment.begin(), extraEnvironment.end());
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e, variable = name(entry);
      const bool replaced = variable == "LC_ALL" || variable == "LC_MESSAGES" ||
                            variable == "LANGUAGE" ||
                            std::any_of(extra.begin(), extra.end(),
                                        [&](const std::string& x) { return name(x) == variable; });
      if (!replaced) env.push_back(entry);
    }
    for (const std::string& entry : extra) {
      auto same = std::find_if(env.begin(), env.end(),
                               [&](const std::string& x) { return name(x) == name(entry); });
      if (same != env.end())
        *same = entry;
      else
        env.push_back(entry);
    }
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
};

// Waits for the child; ends it by its pid after `limit`.
inline int WaitForCli(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "tessaly-cli did not end within " << limit.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the command with its output in files; ends it by its pid after 60 s.
// `input`, when given, is its standard input.
inline CliRun RunCli(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                     const std::vector<std::string>& extraEnvironment = {},
                     const std::filesystem::path& workingFolder = {},
                     const std::optional<std::string>& input = std::nullopt) {
  CliCommand command(arguments, extraEnvironment);
  const std::string outPath = (folder / "stdout").string(), errPath = (folder / "stderr").string(),
                    inPath = (folder / "stdin").string();
  if (input) std::ofstream(inPath, std::ios::binary) << *input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  CliRun run;
  const int spawned = posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(),
                                  command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << command.argv[0];
    return run;
  }
  run.status = WaitForCli(pid, std::chrono::seconds(60));
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

// Runs the command with standard error (and input) on a pseudo-terminal of
// `columns` columns and standard output in a file; `err` holds every byte the
// terminal received.
inline CliRun RunCliOnTerminal(const std::vector<std::string>& arguments,
                               const std::filesystem::path& folder, unsigned short columns,
                               const std::vector<std::string>& extraEnvironment = {}) {
  CliCommand command(arguments, extraEnvironment);
  const std::string outPath = (folder / "stdout").string();
  CliRun run;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::execve(command.argv[0], command.argv.data(), command.envp.data());
    ::_exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the last writer has gone
    run.err.append(buffer, static_cast<std::size_t>(n));
  }
  run.status = WaitForCli(pid, std::chrono::seconds(10));
  ::close(master);
  run.out = ReadFile(outPath);
  return run;
}

// Columns a terminal gives the UTF-8 text, by the C library's tables.
inline int TerminalColumns(const std::string& text) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (!utf8) {
    ADD_FAILURE() << "no C.UTF-8 locale";
    return 1 << 20;
  }
  const locale_t previous = uselocale(utf8);
  int columns = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
    if (n == 0 || n > text.size() - at) {
      columns += 1;
      ++at;
      state = {};
      continue;
    }
    const int w = wcwidth(c);
    columns += w < 0 ? 1 : w;
    at += n;
  }
  uselocale(previous);
  freelocale(utf8);
  return columns;
}

}  // namespace tessaly::testing
