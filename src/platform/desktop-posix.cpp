#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "platform/desktop.h"

extern char** environ;

namespace tessaly {

bool OpenWithDesktop(const std::string& path) {
  const char* configured = std::getenv("TESSALY_OPEN_COMMAND");
  std::string command = (configured && *configured) ? configured : "xdg-open";
  std::string argument = path;
  char* argv[] = {command.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, command.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Reaped in the background so a long-running window leaves no zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace tessaly
