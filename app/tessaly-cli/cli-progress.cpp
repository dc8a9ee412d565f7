/*
 * Renders a job's progress on standard error. Helpers measure UTF-8 text in terminal columns,
 * counting some ranges as two, and cut it to a width. FitProgressLine builds the one updating line
 * from the status, a bar, the count or a download detail, and a clock. ProgressPrinter keeps the
 * status, counter, detail and place under one mutex. On a terminal every change redraws that line
 * with a carriage return and erase-to-end; otherwise each change becomes a whole line, and a
 * status holding '%' waits for the next counter or Finish. Begin runs before each document so the
 * clock and the kept count room restart.
 */
#include "cli-progress.h"

#include <algorithm>
#include <vector>

#include "cli-safe-text.h"
#include "platform/codepage.h"
#include "platform/console.h"

namespace tessaly::cli {

namespace {

// Decodes the code point at `at` (a malformed byte counts as one of width 1).
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
  // The lead byte alone sets the length. A sequence cut off by the end of the text is read as a
  // single byte, so "\xE4\xB8" at the end moves one byte forward, not three.
  const auto c = static_cast<unsigned char>(text[at]);
  std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) length = 1;
  // For a length of 3 the mask is 0x7F >> 3 = 0x0F, which keeps the lead byte's four payload bits.
  // A lone byte keeps its whole value.
  char32_t point = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return point;
}

int ColumnsOf(char32_t c) {
  // Code points in these ranges are counted as two terminal columns. Every other code point counts
  // as one, including controls and combining marks.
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

// Gives the longest prefix that fits in `width` columns without splitting a code point. With width
// 3 and "中文", the second character would need columns 3 and 4, so only "中" is kept.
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
    // Accumulation stops once the value reaches 1'000'000'000, which keeps it from overflowing.
    // The digits still left start a new number, so "12345678901" gives 1234567890 and then 1.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1'000'000'000)
      value = value * 10 + (text[at++] - '0');
    numbers.push_back(value);
  }
  return numbers;
}

// Read by every writer thread without a lock. SetErrorTextInGbk must therefore run before any of
// them starts.
bool g_errorInGbk = false;

}  // namespace

void SetErrorTextInGbk(bool gbk) { g_errorInGbk = gbk; }

void WriteErrorText(std::FILE* out, const std::string& utf8) {
  WriteStreamText(out, g_errorInGbk ? Utf8ToGbk(utf8) : utf8);
}

std::string FitProgressLine(const std::string& status, const std::string& counter,
                            long long elapsedSeconds, int width, const std::string& detail,
                            int countRoom) {
  // A negative width is treated as 0, which leaves an empty line.
  width = std::max(0, width);
  // The share from the status's "N%", else from the counter's "N ... M".
  double share = -1;
  int statusColumns = ColumnsOf(status);
  // Only the digits just before the last '%' count. For "下载 45%" the digits are "45" and the share
  // is 0.45, while "250%" is clamped to 1.0.
  const std::size_t percent = status.rfind('%');
  if (percent != std::string::npos && percent > 0 && status[percent - 1] >= '0' &&
      status[percent - 1] <= '9') {
    std::size_t digits = percent;
    while (digits > 0 && status[digits - 1] >= '0' && status[digits - 1] <= '9') --digits;
    const std::vector<long long> value = NumbersIn(status.substr(digits, percent - digits));
    share = static_cast<double>(std::min(100LL, value.empty() ? 0 : value[0])) / 100.0;
    // Room for "100%" from the start, so the bar keeps its size.
    statusColumns += std::max(0, 3 - static_cast<int>(percent - digits));
  }
  std::string count;
  int countColumns = 0;  // as wide as the count will get, so the bar keeps its size
  if (!detail.empty()) {
    // Room for the figures as they usually get, so the bar keeps its size.
    count = "  " + detail;
    countColumns = std::max(ColumnsOf(count), 32);
  } else {
    // A counter such as "3 of 12" gives the count " 3/12". It reserves 2 + 2·2 = 6 columns, which
    // is room for " 12/12". If no percentage was found, the share is 3/12 = 0.25.
    const std::vector<long long> numbers = NumbersIn(counter);
    if (numbers.size() >= 2 && numbers[1] > 0) {
      count = " " + std::to_string(numbers[0]) + "/" + std::to_string(numbers[1]);
      countColumns = 2 + 2 * static_cast<int>(std::to_string(numbers[1]).size());
      if (share < 0) share = std::min(1.0, static_cast<double>(numbers[0]) / numbers[1]);
    }
    // Keeps the widest count seen in this document, so the bar does not grow when the counter
    // empties.
    countColumns = std::max(countColumns, countRoom);
    // 3725 seconds shows as " 1:02:05". Under an hour, 125 seconds shows as " 2:05".
    const long long h = elapsedSeconds / 3600, m = elapsedSeconds / 60 % 60,
                    s = elapsedSeconds % 60;
    char clock[32];
    if (h > 0)
      std::snprintf(clock, sizeof clock, " %lld:%02lld:%02lld", h, m, s);
    else
      std::snprintf(clock, sizeof clock, " %lld:%02lld", m, s);
    count += clock;
    countColumns += ColumnsOf(clock);
  }
  // The reserve is never narrower than the count actually shown.
  countColumns = std::max(countColumns, ColumnsOf(count));

  // The bar takes what is left, up to 30 cells; under 4 cells it is no help.
  std::string bar;
  if (share >= 0) {
    // The 3 columns are for " [" and "]". With width 79, a status of 20 columns and a count of 14,
    // 79 − 37 = 42 is capped at 30 cells. A share of 0.45 then fills int(13.5 + 0.5) = 14 cells.
    const int cells = std::min(30, width - statusColumns - countColumns - 3);
    if (cells >= 4) {
      const int filled = static_cast<int>(share * cells + 0.5);
      bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(cells - filled), '-') + "]";
    }
  }
  // Then the count goes, then the status is cut.
  if (bar.empty() && statusColumns + countColumns > width) count.clear();
  // The count is dropped only when there is no bar and status plus count do not fit. The status
  // then gets whatever columns the bar and the count leave.
  const std::string shown =
      FirstColumns(status, std::max(0, width - ColumnsOf(bar) - ColumnsOf(count)));
  std::string line = shown + bar + count;
  // With no status, the leading spaces of the bar or count are stripped. If the line is all
  // spaces, npos is clamped to the size, so everything is erased.
  if (shown.empty()) line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
  // A final cut guarantees the width even if the reserves were too small.
  return FirstColumns(line, width);
}

namespace {

std::string Amount(double value, const char* unit) {
  char buffer[32];
  // Below 10 one decimal is shown ("9.5 KiB"); from 10 up the value is rounded whole ("310 KiB").
  std::snprintf(buffer, sizeof buffer, value < 10 ? "%.1f%s" : "%.0f%s", value, unit);
  return buffer;
}

}  // namespace

std::string DownloadDetail(std::int64_t bytes, std::int64_t total, double bytesPerSecond) {
  static constexpr const char* kUnits[] = {" B", " KiB", " MiB", " GiB", " TiB"};
  // Both figures share one unit, chosen from the larger of the two. For 1258291 of 5033165 bytes
  // this gives MiB, shown as "1.2/4.8 MiB". Units stop at TiB.
  const std::int64_t scale = std::max(bytes, total);
  int unit = 0;
  double divisor = 1;
  while (unit < 4 && static_cast<double>(scale) / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  std::string detail;
  char number[32];
  auto fixed = [&](double value) {
    std::snprintf(number, sizeof number, unit == 0 ? "%.0f" : "%.1f", value / divisor);
    return std::string(number);
  };
  detail = fixed(static_cast<double>(bytes));
  if (total > 0) {
    detail += '/';
    detail += fixed(static_cast<double>(total));
  }
  detail += kUnits[unit];
  if (bytesPerSecond > 0) {
    int speedUnit = 0;
    double speed = bytesPerSecond;
    // The speed is scaled on its own, so it can be in a different unit from the byte counts.
    while (speedUnit < 4 && speed >= 1024) {
      speed /= 1024;
      ++speedUnit;
    }
    detail += "  " + Amount(speed, kUnits[speedUnit]) + "/s";
    if (total > bytes) {
      // The time left is the remaining bytes divided by the speed, rounded. 3774874 bytes left at
      // 317440 B/s is 11.9 seconds, shown as "  0:12".
      const long long left = static_cast<long long>((total - bytes) / bytesPerSecond + 0.5);
      char clock[32];
      if (left >= 3600)
        std::snprintf(clock, sizeof clock, "  %lld:%02lld:%02lld", left / 3600, left / 60 % 60,
                      left % 60);
      else
        std::snprintf(clock, sizeof clock, "  %lld:%02lld", left / 60, left % 60);
      detail += clock;
    }
  }
  return detail;
}

void ProgressPrinter::Begin() {
  // FinishLocked runs first, so the last document's held status or open line is closed before its
  // state is cleared.
  std::lock_guard lock(mutex_);
  FinishLocked();
  status_.clear();
  counter_.clear();
  detail_.clear();
  countRoom_ = 0;
  start_ = std::chrono::steady_clock::now();
}

void ProgressPrinter::SetStatus(const Text& status) {
  // Quiet returns before taking the lock; Message, Line, Note and MessageBox still print.
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  if (terminal_) {
    status_ = status;
    Draw();
    return;
  }
  // The held percentage has not been printed yet, so it is written before being replaced. A new
  // status holding '%' is held in turn; any other non-empty status is printed at once.
  if (statusHeld_) PrintLine(status_, counter_);
  status_ = status;
  statusHeld_ = status_.find('%') != Text::npos;
  if (!statusHeld_ && !status_.empty()) PrintLine(status_, counter_);
}

void ProgressPrinter::Update(const Text* status, const Text* counter) {
  if (quiet_) return;
  // Off a terminal the work is handed to SetStatus and SetCounter, which take the non-recursive
  // mutex themselves. This call must therefore not hold the lock while calling them.
  if (!terminal_) {
    if (status) SetStatus(*status);
    if (counter) SetCounter(*counter);
    return;
  }
  std::lock_guard lock(mutex_);
  if (status) status_ = *status;
  if (counter) counter_ = *counter;
  Draw();
}

void ProgressPrinter::SetCounter(const Text& counter) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  counter_ = counter;
  if (terminal_) {
    Draw();
    return;
  }
  // A counter line carries the status with it, so a held status counts as shown.
  if (!counter_.empty()) {
    PrintLine(status_, counter_);
    statusHeld_ = false;
  }
}

void ProgressPrinter::PrintLine(const Text& status, const Text& counter) {
  // The two texts are joined with a space only when both are present. The caller holds the lock.
  const Text line = status.empty() || counter.empty() ? status + counter : status + " " + counter;
  if (line.empty()) return;
  std::string shown = GbkToUtf8(line);
  if (!detail_.empty()) shown += "  " + detail_;
  WriteErrorText(out_, TerminalSafe(Prefixed(shown, false)) + "\n");
}

std::string ProgressPrinter::Prefixed(const std::string& text, bool named) const {
  // Outside a batch only Message adds "tessaly-cli: ". In a batch both Message and Line get the
  // place and the address.
  if (place_.empty()) return named ? "tessaly-cli: " + text : text;
  return place_ + " " + address_ + ": " + text;
}

void ProgressPrinter::SetPlace(const std::string& place, const std::string& address) {
  std::lock_guard lock(mutex_);
  place_ = place;
  address_ = address;
}

void ProgressPrinter::SetDetail(const std::string& detail) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  detail_ = detail;
  if (terminal_) Draw();
}

void ProgressPrinter::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  NoteLocked(Prefixed(text, true));
}

void ProgressPrinter::Line(const std::string& text) {
  std::lock_guard lock(mutex_);
  NoteLocked(Prefixed(text, false));
}

void ProgressPrinter::Draw() {
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
          .count();
  // The last column is left free: some terminals wrap when it is written.
  const std::string status =
      place_.empty() ? GbkToUtf8(status_) : place_ + " " + GbkToUtf8(status_);
  // The counter's total widens countRoom_ but never narrows it, so the space given to the count
  // only grows within a document. The caller holds the lock.
  const std::vector<long long> numbers = NumbersIn(counter_);
  if (numbers.size() >= 2 && numbers[1] > 0)
    countRoom_ = std::max(countRoom_, 2 + 2 * static_cast<int>(std::to_string(numbers[1]).size()));
  const std::string line = FitProgressLine(TerminalSafe(status), GbkToUtf8(counter_), elapsed,
                                           TerminalColumns(out_) - 1, detail_, countRoom_);
  // "\r" returns to column 0 and ESC [K erases what is left of the previous, longer frame.
  WriteErrorText(out_, "\r" + line + "\x1b[K");
  lineOpen_ = true;
}

void ProgressPrinter::MessageBox(const Text& text, const Text& title) {
  std::lock_guard lock(mutex_);
  // The updating line is ended first, so the box starts on a line of its own; it is not redrawn
  // afterwards.
  FinishLocked();
  WriteErrorText(out_,
                 TerminalSafe(Prefixed(GbkToUtf8(title) + " " + GbkToUtf8(text), false)) + "\n");
}

void ProgressPrinter::Note(const std::string& line) {
  std::lock_guard lock(mutex_);
  NoteLocked(line);
}

void ProgressPrinter::NoteLocked(const std::string& line) {
  // An open updating line is erased, the note takes its place, and the line is redrawn below it.
  WriteErrorText(out_, (lineOpen_ ? "\r\x1b[K" : "") + TerminalSafe(line) + "\n");
  if (lineOpen_) Draw();
}

void ProgressPrinter::Finish() {
  std::lock_guard lock(mutex_);
  FinishLocked();
}

void ProgressPrinter::FinishLocked() {
  // A held status is written before the updating line is ended. A newline is written only if a
  // line is open.
  if (statusHeld_) {
    PrintLine(status_, counter_);
    statusHeld_ = false;
  }
  if (!lineOpen_) return;
  WriteErrorText(out_, "\n");
  lineOpen_ = false;
}

}  // namespace tessaly::cli
