/*
 * Computes the byte ranges a download is fetched in, one per block, as texts "start-end" with an
 * open last range, and reads such a text back. The plan can be built whole or produced one range
 * at a time from its index, with the same result. ParseRange accepts exactly what RangeText
 * produces, and RangeLength turns the parsed range into a byte count, using the total size to end
 * the open range.
 */
#include "download/range-plan.h"

#include <charconv>
#include <limits>

namespace tessaly {

std::int64_t RangeCountFor(std::int64_t totalSize, std::int64_t blockSize) {
  // Worked numbers: size 25000 with block 10240 gives 2 full blocks plus a remainder, so 3 ranges;
  // 20480 gives 2; any size up to one block, zero included, gives 1.
  if (blockSize <= 0 || totalSize <= blockSize) return 1;
  return totalSize / blockSize + (totalSize % blockSize != 0 ? 1 : 0);
}

Text RangeText(std::int64_t index, std::int64_t count, std::int64_t blockSize) {
  if (blockSize <= 0) return "0-";
  const std::int64_t start = blockSize * index;
  // The last index gets an open range: index 2 of 3 with block 10240 gives "20480-".
  if (index + 1 >= count) return std::to_string(start) + "-";
  return std::to_string(start) + "-" + std::to_string(start + blockSize - 1);
}

TextList BuildRangePlan(std::int64_t totalSize, std::int64_t blockSize) {
  const std::int64_t count = RangeCountFor(totalSize, blockSize);
  TextList plan;
  plan.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) plan.push_back(RangeText(i, count, blockSize));
  return plan;
}

namespace {

bool ParseOffset(std::string_view digits, std::int64_t& value) {
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // The digit check already rejects signs and spaces, so from_chars fails here only on a value
  // past the int64 maximum.
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

}  // namespace

bool ParseRange(std::string_view range, ByteRange& out) {
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return false;
  ByteRange parsed;
  if (!ParseOffset(range.substr(0, dash), parsed.first)) return false;
  const std::string_view tail = range.substr(dash + 1);
  if (!tail.empty()) {
    if (!ParseOffset(tail, parsed.last) || parsed.last < parsed.first) return false;
    // No file holds a byte at the largest offset, and the length would overflow.
    if (parsed.last == std::numeric_limits<std::int64_t>::max()) return false;
  }
  out = parsed;
  return true;
}

std::int64_t RangeLength(const ByteRange& range, std::int64_t totalSize) {
  // An open range in a file of size 0 ends at -1, before its first byte, so its length is 0.
  const std::int64_t end = range.IsOpen() ? totalSize - 1 : range.last;
  return end < range.first ? 0 : end - range.first + 1;
}

}  // namespace tessaly
