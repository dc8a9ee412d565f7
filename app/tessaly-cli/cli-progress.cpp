#include "cli-progress.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"

namespace tessaly::cli {

namespace {

// Decodes the code point at `at` (a malformed byte counts as one of width 1).
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
  const auto c = static_cast<unsigned char>(text[at]);
  std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) length = 1;
  char32_t point = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return point;
}

int ColumnsOf(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

int ColumnsOf(const std::string& text) {
  int columns = 0;
  for (std::size_t at = 0; at < text.size();) columns += ColumnsOf(NextCodePoint(text, at));
  return columns;
}

std::string FirstColumns(const std::string& text, int width) {
  int columns = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    const int w = ColumnsOf(NextCodePoint(text, next));
    if (columns + w > width) break;
    columns += w;
    at = next;
  }
  return text.substr(0, at);
}

// The runs of ASCII digits in `text`, as numbers.
std::vector<long long> NumbersIn(const std::string& text) {
  std::vector<long long> numbers;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1'000'000'000)
      value = value * 10 + (text[at++] - '0');
    numbers.push_back(value);
  }
  return numbers;
}

}  // namespace

std::string FitProgressLine(const std::string& status, const std::string& counter,
                            long long elapsedSeconds, int width) {
  // The share from the status's "N%", else from the counter's "N ... M".
  double share = -1;
  const std::size_t percent = status.rfind('%');
  if (percent != std::string::npos && percent > 0 && status[percent - 1] >= '0' &&
      status[percent - 1] <= '9') {
    std::size_t digits = percent;
    while (digits > 0 && status[digits - 1] >= '0' && status[digits - 1] <= '9') --digits;
    const std::vector<long long> value = NumbersIn(status.substr(digits, percent - digits));
    share = static_cast<double>(std::min(100LL, value.empty() ? 0 : value[0])) / 100.0;
  }
  std::string count;
  int countColumns = 0;  // as wide as the count will get, so the bar keeps its size
  const std::vector<long long> numbers = NumbersIn(counter);
  if (numbers.size() >= 2 && numbers[1] > 0) {
    count = " " + std::to_string(numbers[0]) + "/" + std::to_string(numbers[1]);
    countColumns = 2 + 2 * static_cast<int>(std::to_string(numbers[1]).size());
    if (share < 0) share = std::min(1.0, static_cast<double>(numbers[0]) / numbers[1]);
  }
  const long long h = elapsedSeconds / 3600, m = elapsedSeconds / 60 % 60, s = elapsedSeconds % 60;
  char clock[32];
  if (h > 0)
    std::snprintf(clock, sizeof clock, " %lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(clock, sizeof clock, " %lld:%02lld", m, s);

  const int fixed = std::max(countColumns, ColumnsOf(count)) + ColumnsOf(clock);
  std::string bar;
  if (share >= 0) {
    const int cells = std::clamp(width - fixed - ColumnsOf(status) - 3, 10, 30);
    const int filled = static_cast<int>(share * cells + 0.5);
    bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(cells - filled), '-') + "]";
  }
  const std::string shown = FirstColumns(status, std::max(0, width - fixed - ColumnsOf(bar)));
  std::string line = shown + bar + count + clock;
  if (shown.empty()) line.erase(0, line.find_first_not_of(' '));
  return FirstColumns(line, std::max(0, width));
}

void ProgressPrinter::Begin() {
  std::lock_guard lock(mutex_);
  FinishLocked();
  status_.clear();
  counter_.clear();
  start_ = std::chrono::steady_clock::now();
}

void ProgressPrinter::SetStatus(const Text& status) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  if (terminal_) {
    status_ = status;
    Draw();
    return;
  }
  if (statusHeld_) PrintLine(status_, counter_);
  status_ = status;
  statusHeld_ = status_.find('%') != Text::npos;
  if (!statusHeld_ && !status_.empty()) PrintLine(status_, counter_);
}

void ProgressPrinter::SetCounter(const Text& counter) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  counter_ = counter;
  if (terminal_) {
    Draw();
    return;
  }
  if (!counter_.empty()) {
    PrintLine(status_, counter_);
    statusHeld_ = false;
  }
}

void ProgressPrinter::PrintLine(const Text& status, const Text& counter) {
  const Text line = status.empty() || counter.empty() ? status + counter : status + " " + counter;
  if (line.empty()) return;
  std::fprintf(out_, "%s\n", GbkToUtf8(line).c_str());
  std::fflush(out_);
}

void ProgressPrinter::Draw() {
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
          .count();
  // The last column is left free: some terminals wrap when it is written.
  const std::string line =
      FitProgressLine(GbkToUtf8(status_), GbkToUtf8(counter_), elapsed, TerminalColumns(out_) - 1);
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
  lineOpen_ = true;
}

void ProgressPrinter::MessageBox(const Text& text, const Text& title) {
  std::lock_guard lock(mutex_);
  FinishLocked();
  std::fprintf(out_, "%s %s\n", GbkToUtf8(title).c_str(), GbkToUtf8(text).c_str());
  std::fflush(out_);
}

void ProgressPrinter::Note(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (lineOpen_) std::fprintf(out_, "\r\x1b[K");
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  if (lineOpen_) Draw();
}

void ProgressPrinter::Finish() {
  std::lock_guard lock(mutex_);
  FinishLocked();
}

void ProgressPrinter::FinishLocked() {
  if (statusHeld_) {
    PrintLine(status_, counter_);
    statusHeld_ = false;
  }
  if (!lineOpen_) return;
  std::fprintf(out_, "\n");
  std::fflush(out_);
  lineOpen_ = false;
}

}  // namespace tessaly::cli
