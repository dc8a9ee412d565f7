// The job's status and counter texts (as the window's labels show them),
// written to standard error.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "support/text.h"

namespace tessaly::cli {

class ProgressPrinter {
 public:
  // On a terminal (`terminal`: `out` is one, its width is read from it) one line with
  // the status, a bar, the count and the time taken is rewritten in place and
  // never wider than the terminal. Otherwise a line per change of the counter,
  // carrying the status, and a line per other status. Quiet prints only
  // message boxes and notes.
  ProgressPrinter(std::FILE* out, bool terminal, bool quiet)
      : out_(out), terminal_(terminal), quiet_(quiet), start_(std::chrono::steady_clock::now()) {}

  // Before each document: a fresh status, counter and clock.
  void Begin();
  // A new status or counter text (GBK), from the job's threads; the caller
  // passes only texts that changed.
  void SetStatus(const Text& status);
  void SetCounter(const Text& counter);
  void MessageBox(const Text& text, const Text& title);
  // A line of its own (UTF-8), from any thread; the updating line is drawn
  // again below it.
  void Note(const std::string& line);
  // Ends the updating line, or writes the status still held back.
  void Finish();

 private:
  void PrintLine(const Text& status, const Text& counter);
  void Draw();
  void FinishLocked();

  std::mutex mutex_;
  std::FILE* out_;
  bool terminal_;
  bool quiet_;
  std::chrono::steady_clock::time_point start_;
  Text status_, counter_;
  // A percentage is held back until the counter that follows it.
  bool statusHeld_ = false;
  bool lineOpen_ = false;
};

// The updating line in at most `width` columns (wide characters count two):
// status, bar (when a share is known), done/total, elapsed time. UTF-8 in, out.
std::string FitProgressLine(const std::string& status, const std::string& counter,
                            long long elapsedSeconds, int width);

}  // namespace tessaly::cli
