/*
 * POSIX side of the process helpers: arguments and streams pass through as bytes. SIGINT and
 * SIGTERM are blocked and then collected with sigwait from a shared signal set. HoldStopRequests
 * must run before WaitForStopRequest, which waits on the set that it fills.
 */
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console.h"

namespace tessaly {

namespace {

sigset_t& StopSignals() {
  static sigset_t signals;
  return signals;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// Ignoring SIGPIPE makes a write to a closed pipe fail with EPIPE instead of killing the process.
void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool EnableTerminalControls(std::FILE*) { return true; }

bool IsUnicodeConsole(std::FILE*) { return false; }

bool WriteStreamText(std::FILE* stream, std::string_view text) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
  // fwrite need not set errno, so a short write still reports an error.
  if (!written && errno == 0) errno = EIO;
  return written;
}

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void HoldStopRequests() {
  sigemptyset(&StopSignals());
  sigaddset(&StopSignals(), SIGINT);
  sigaddset(&StopSignals(), SIGTERM);
  // Blocked before any thread exists, so only the waiting thread sees them.
  pthread_sigmask(SIG_BLOCK, &StopSignals(), nullptr);
}

int WaitForStopRequest() {
  int signal = 0;
  if (sigwait(&StopSignals(), &signal) != 0) return 0;
  // As a shell reports a process that a signal ended.
  return 128 + signal;
}

}  // namespace tessaly
