// tessaly-cli: one job on the window model, without a window.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli-options.h"
#include "cli-progress.h"
#include "job/job-state.h"
#include "job/job-texts.h"
#include "support/codepage.h"
#include "support/file-system.h"
#include "ui/extract-button.h"
#include "ui/stop-job.h"
#include "ui/window-model.h"
#include "web/web-settings.h"

namespace {

using namespace tessaly;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tessaly-cli: %s\nTry 'tessaly-cli --help'.\n", message.c_str());
  return 2;
}

void WriteAll(std::FILE* out, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
  cli::CliOptions options;
  std::string error;
  if (!cli::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
    return Fail(error);
  SetProxyOverride(options.proxy);
  if (options.help) {
    WriteAll(stdout, cli::kUsage);
    return 0;
  }
  if (options.version) {
    WriteAll(stdout, cli::kVersion);
    return 0;
  }

  // Blocked before any thread exists, so only the stop thread below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Checked before anything else happens: a different address than the one
  // typed must never be fetched.
  Text address;
  if (!Utf8AddressToGbk(options.address, address))
    return Fail("the address is not valid UTF-8 text");

  // The output folder as other download tools take it: relative to the
  // current folder, and made with its parents when missing.
  {
    std::string directory = options.outputDirectory;
    if (directory.empty() || directory[0] != '/') {
      char buffer[4096];
      if (!getcwd(buffer, sizeof buffer)) {
        std::fprintf(stderr, "tessaly-cli: cannot read the current folder: %s\n",
                     std::strerror(errno));
        return 5;
      }
      const std::string cwd = buffer;
      directory = directory.empty() ? cwd : (cwd == "/" ? "" : cwd) + "/" + directory;
    }
    if (!EnsureDirectory(FromSystemPath(directory))) {
      std::fprintf(stderr, "tessaly-cli: cannot make the output folder %s: %s\n", directory.c_str(),
                   std::strerror(errno));
      return 5;
    }
    SetProgramDirectory(FromSystemPath(directory));
  }

  JobState state;
  WindowModel window;
  JobContext ctx{state, window};
  window.FillThreadCountBox();
  window.SetText(Control::编辑框2, address);
  window.SetSelectedIndex(Control::组合框1, options.threads - 1);
  window.SetChecked(Control::选择框1, !options.keepBlankLines);
  window.SetChecked(Control::选择框2, options.trimLines);
  window.SetChecked(Control::选择框3, options.extractImages);

  cli::ProgressPrinter progress(stderr, isatty(STDERR_FILENO) == 1, options.quiet);
  window.AddObserver([&](const ControlChange& change) { progress.Observe(change); });
  bool interrupted = false;
  std::mutex stopMutex;
  // Under the stop's own lock, so a box can never follow Ctrl+C.
  window.SetMessageBoxHandler(
      [&](const Text& text, const Text& title, const WindowModel::StillWanted& stillWanted) {
        std::lock_guard lock(stopMutex);
        if (!interrupted && stillWanted()) progress.MessageBox(text, title);
      });
  if (!options.open) window.SetOpenHook([](const Text&) {});

  std::thread stopThread([&] {
    int signal = 0;
    if (sigwait(&stopSignals, &signal) != 0) return;
    std::lock_guard lock(stopMutex);
    interrupted = true;
    // The caption says whether a job runs, as in the window.
    if (window.GetText(Control::按钮1) == texts::kStop) ClickExtractButton(ctx);
  });
  stopThread.detach();

  {
    std::lock_guard lock(stopMutex);
    // A signal before the job began: nothing was done, nothing is printed.
    if (interrupted) {
      std::fflush(nullptr);
      std::_Exit(130);
    }
    ClickExtractButton(ctx);
  }
  WaitForJobThread(ctx);
  std::lock_guard lock(stopMutex);
  progress.Finish();
  RemoveLeftovers();

  const Text result = window.GetText(Control::编辑框1);
  WriteAll(stdout, options.encoding == cli::Encoding::kGbk ? result : GbkToUtf8(result));

  const std::vector<std::int32_t> failedPages = FailedPages(state);
  for (std::int32_t page : failedPages) {
    std::fprintf(stderr, "%s\n",
                 GbkToUtf8("\xB5\xDA" + IntegerToText(page) + "\xD2\xB3" + Text(texts::kFailed))
                     .c_str());  // 第N页提取失败
  }
  if (!state.result.downloadFailureReason.empty()) {
    std::fprintf(stderr, "%s\n", GbkToUtf8(state.result.downloadFailureReason).c_str());
  }
  JobResult outcome;
  {
    std::lock_guard resultLock(state.resultMutex);
    outcome = state.result;
  }
  if (!interrupted && outcome.kind == ProbeKind::Failed && !outcome.failureReason.empty())
    std::fprintf(stderr, "tessaly-cli: %s\n", outcome.failureReason.c_str());
  if (outcome.failedImages > 0)
    std::fprintf(stderr, "tessaly-cli: %d picture(s) could not be fetched\n",
                 static_cast<int>(outcome.failedImages));
  // Where to look, for a user of --no-open.
  if (!outcome.imageFolder.empty())
    std::fprintf(stderr, "tessaly-cli: images saved in %s\n", outcome.imageFolder.c_str());
  if (!outcome.savedFile.empty())
    std::fprintf(stderr, "tessaly-cli: saved %s\n", outcome.savedFile.c_str());
  for (const std::string& failure : outcome.outputFailures)
    std::fprintf(stderr, "tessaly-cli: cannot write %s\n", failure.c_str());
  std::fflush(stderr);
  // Leave without unwinding: the detached stop thread still waits for a signal.
  int status = 0;
  if (interrupted) {
    status = 130;
  } else if (!outcome.outputFailures.empty()) {
    status = 5;
  } else if (outcome.kind == ProbeKind::Failed) {
    status = 1;
  } else if (outcome.kind == ProbeKind::TextDocument && !outcome.downloadFailureReason.empty()) {
    status = 3;
  } else if (!failedPages.empty() || outcome.failedImages > 0) {
    status = 4;
  }
  std::fflush(stdout);
  std::_Exit(status);
}
