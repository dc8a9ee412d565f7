/*
 * Reads and writes the resume record as text: a fixed heading line, then one "key value" line per
 * field, with the written ranges stored as comma-separated inclusive runs of range indices.
 * Writing builds the whole text at once and replaces any older record. Reading takes the keys in
 * any order, ignores unknown ones, and lets a repeated key's later line win. It rejects the record
 * when the heading differs, when size, block size or range count are out of bounds, or when a run
 * falls outside the range count.
 */
#include "download/resume-record.h"

#include <sstream>
#include <string>

#include "support/file-system.h"

namespace tessaly {

namespace {

constexpr char kHeading[] = "tessaly download 1";

// Runs of written ranges, "a-b,c-d", inclusive.
std::string Runs(const std::vector<char>& done) {
  std::string text;
  for (std::size_t i = 0; i < done.size();) {
    // Example: flags {1,1,0,1} give the text "0-1,3-3"; all zero gives "".
    if (!done[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < done.size() && done[end + 1]) ++end;
    if (!text.empty()) text += ",";
    text += std::to_string(i) + "-" + std::to_string(end);
    i = end + 1;
  }
  return text;
}

bool ReadRuns(const std::string& text, std::vector<char>& done) {
  std::stringstream runs(text);
  std::string run;
  while (std::getline(runs, run, ',')) {
    const std::size_t dash = run.find('-');
    if (dash == std::string::npos) return false;
    const std::int64_t first = TextToInteger(run.substr(0, dash));
    const std::int64_t last = TextToInteger(run.substr(dash + 1));
    // A run must lie inside the vector sized from the "ranges" line, so a record cannot mark a
    // range the plan lacks.
    if (first < 0 || last < first || static_cast<std::uint64_t>(last) >= done.size()) return false;
    for (std::int64_t i = first; i <= last; ++i) done[static_cast<std::size_t>(i)] = 1;
  }
  return true;
}

}  // namespace

bool ReadResumeRecord(const Text& path, ResumeRecord& record) {
  Bytes text;
  if (!ReadWholeFile(path, text)) return false;
  std::stringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeading) return false;
  std::int64_t ranges = -1;
  std::string runs;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    // A line with no space gives its whole text as the key and an empty value.
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "address") record.address = value;
    if (key == "size") record.size = TextToInteger(value);
    if (key == "etag") record.etag = value;
    if (key == "last-modified") record.lastModified = value;
    if (key == "block") record.blockSize = TextToInteger(value);
    // An empty value is read as 0 rather than passed on to stoull.
    if (key == "device") record.file.device = std::stoull(value.empty() ? "0" : value);
    if (key == "index") record.file.index = std::stoull(value.empty() ? "0" : value);
    if (key == "ranges") ranges = TextToInteger(value);
    if (key == "done") runs = value;
  }
  // A record of a size that could make the plan large is no record.
  if (record.size < 0 || record.blockSize <= 0 || ranges < 0 || ranges > (1 << 24)) return false;
  // The flags are sized and cleared before the runs are read, because ReadRuns checks each run
  // against this size.
  record.done.assign(static_cast<std::size_t>(ranges), 0);
  return ReadRuns(runs, record.done);
}

bool WriteResumeRecord(const Text& path, const ResumeRecord& record) {
  // The "ranges" line is the length of done, so reading the record back restores a vector of the
  // same length.
  const std::string text =
      std::string(kHeading) + "\naddress " + record.address + "\nsize " +
      std::to_string(record.size) + "\netag " + record.etag + "\nlast-modified " +
      record.lastModified + "\nblock " + std::to_string(record.blockSize) + "\ndevice " +
      std::to_string(record.file.device) + "\nindex " + std::to_string(record.file.index) +
      "\nranges " + std::to_string(record.done.size()) + "\ndone " + Runs(record.done) + "\n";
  return sys::ReplaceWithPrivateFile(ToSystemPath(path), text);
}

}  // namespace tessaly
