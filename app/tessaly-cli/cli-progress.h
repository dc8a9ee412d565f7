// The job's status and counter texts (as the window's labels show them),
// written to standard error.
#pragma once

#include <chrono>
#include <cstdint>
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
  // Both at once (either may be null): the updating line is drawn once, so
  // a new percentage never shows beside the old count.
  void Update(const Text* status, const Text* counter);
  // The download's bytes, total, speed and time left (UTF-8), shown in place
  // of the page count; "" when none.
  void SetDetail(const std::string& detail);
  void MessageBox(const Text& text, const Text& title);
  // In a batch: the document's place ("[3/5]") and address, put before every
  // message about it; both empty for a single document.
  void SetPlace(const std::string& place, const std::string& address);
  // A message of the command about the current document (UTF-8), after its
  // place or "tessaly-cli:"; Line without the program's name.
  void Message(const std::string& text);
  void Line(const std::string& text);
  // A line of its own (UTF-8), from any thread, control characters escaped;
  // the updating line is drawn again below it.
  void Note(const std::string& line);
  // Ends the updating line, or writes the status still held back.
  void Finish();

 private:
  void PrintLine(const Text& status, const Text& counter);
  std::string Prefixed(const std::string& text, bool named) const;
  void NoteLocked(const std::string& line);
  void Draw();
  void FinishLocked();

  std::mutex mutex_;
  std::FILE* out_;
  bool terminal_;
  bool quiet_;
  std::chrono::steady_clock::time_point start_;
  Text status_, counter_;
  std::string detail_;
  int countRoom_ = 0;
  std::string place_, address_;
  // A percentage is held back until the counter that follows it.
  bool statusHeld_ = false;
  bool lineOpen_ = false;
};

// Standard error's texts (UTF-8 in): as they are, or in GBK for --encoding
// gbk when standard error is no terminal; on a Windows console always as
// Unicode. Set once, before any thread writes.
void SetErrorTextInGbk(bool gbk);
void WriteErrorText(std::FILE* out, const std::string& utf8);

// The updating line in at most `width` columns (wide characters count two):
// status, bar (when a share is known), done/total, elapsed time; a `detail`
// stands in for the count and time. When the line is too wide the bar shrinks
// first (to nothing), then the count goes, then the status is cut; the bar's
// width does not change as the percentage grows. UTF-8 in, out.
// `countRoom`: columns kept for a count that has been shown and may be gone
// for the last frames, so the bar does not grow then.
std::string FitProgressLine(const std::string& status, const std::string& counter,
                            long long elapsedSeconds, int width, const std::string& detail = {},
                            int countRoom = 0);

// "1.2/4.8 MiB  310 KiB/s  0:12": bytes of total (total 0: not known), the
// speed and the time left (negative speed: not known yet).
std::string DownloadDetail(std::int64_t bytes, std::int64_t total, double bytesPerSecond);

}  // namespace tessaly::cli
