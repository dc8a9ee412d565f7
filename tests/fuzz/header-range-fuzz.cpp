// Header lines and byte ranges from the network: HeaderName and HeaderValue,
// ParseRange, the range plan read back, and AcceptRangeAnswer, each against a
// model that does its arithmetic in 128 bits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "download/range-plan.h"
#include "download/segment-transfer.h"
#include "fuzz-check.h"
#include "support/header-field.h"
#include "support/text.h"

namespace {

using tessaly::Text;
using Wide = __int128;

// The largest int64_t, held in the wide type so Number can compare against it before narrowing.
constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();

// A run of decimal digits that fits an int64_t.
std::optional<std::int64_t> Number(std::string_view digits) {
  // An empty run is refused, and so are a sign or any other non-digit.
  if (digits.empty()) return std::nullopt;
  Wide value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Each digit is added in 128 bits and checked at once, so an overlong run is refused instead
    // of wrapping: "9223372036854775808" goes past kMax at its last digit.
    value = value * 10 + (c - '0');
    if (value > kMax) return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// Blanks are the space and the full-width space; characters as the text helpers
// count them.
Text Trimmed(std::string_view text) {
  const std::vector<std::string> chars = tessaly::fuzz::Chars(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  // Blanks are taken from whole characters, so an A1 A1 pair that straddles two characters is not
  // a blank: B0 A1 A1 41 splits as B0A1 and A141.
  auto blank = [](const std::string& c) { return c == " " || c == "\xA1\xA1"; };
  while (begin < end && blank(chars[begin])) ++begin;
  while (end > begin && blank(chars[end - 1])) --end;
  Text out;
  for (std::size_t k = begin; k < end; ++k) out += chars[k];
  return out;
}

void CheckHeader(std::string_view line) {
  // Only the first colon splits; a line without one gives an empty name and value. Example: " Host
  // : a:b " gives "Host" and "a:b".
  const std::size_t colon = line.find(':');
  const Text name = colon == std::string_view::npos ? "" : Trimmed(line.substr(0, colon));
  const Text value = colon == std::string_view::npos ? "" : Trimmed(line.substr(colon + 1));
  FUZZ_CHECK_TEXT(tessaly::HeaderName(line), name);
  FUZZ_CHECK_TEXT(tessaly::HeaderValue(line), value);
}

// Accepts "first-last" and "first-"; the start is required, so a suffix range such as "-500"
// fails. "5-" gives {5, -1}, where -1 marks an open end; "7-3" fails because last < first.
std::optional<tessaly::ByteRange> ModelRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> first = Number(text.substr(0, dash));
  if (!first) return std::nullopt;
  if (dash + 1 == text.size()) return tessaly::ByteRange{*first, -1};
  const std::optional<std::int64_t> last = Number(text.substr(dash + 1));
  if (!last || *last < *first) return std::nullopt;
  // No file holds a byte at the largest offset.
  if (*last == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return tessaly::ByteRange{*first, *last};
}

bool ModelAccept(const tessaly::ByteRange& asked, std::int64_t total, int status,
                 std::string_view contentRange, std::size_t bodyLength) {
  // An open range ends at the file's last byte: {10, -1} with total 100 ends at 99, for a length
  // of 90. The 128-bit arithmetic keeps total - 1 and end - first + 1 from overflowing for any
  // int64 values.
  const Wide end = asked.last < 0 ? Wide{total} - 1 : Wide{asked.last};
  const Wide length = end < asked.first ? 0 : end - asked.first + 1;
  // A start past the end asks for nothing, and then only an empty body with status 200, 206 or 416
  // is accepted.
  if (length == 0) return bodyLength == 0 && (status == 200 || status == 206 || status == 416);
  // Otherwise only a 206 whose body is exactly the asked length is accepted.
  if (status != 206 || Wide{bodyLength} != length) return false;
  // The answer must read "bytes first-last/size", with first equal to the asked start, last equal
  // to first + length - 1 and size equal to total. Asking {0, -1} of a 100-byte file needs "bytes
  // 0-99/100"; a "*" size fails, because Number takes only digits.
  if (contentRange.substr(0, 6) != "bytes ") return false;
  const std::string_view rest = contentRange.substr(6);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  // The slash is searched for only after the dash.
  const std::size_t slash = rest.find('/', dash + 1);
  if (slash == std::string_view::npos) return false;
  const auto first = Number(rest.substr(0, dash));
  const auto last = Number(rest.substr(dash + 1, slash - dash - 1));
  const auto size = Number(rest.substr(slash + 1));
  return first && last && size && *first == asked.first &&
         Wide{*last} == Wide{asked.first} + length - 1 && *size == total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::int64_t total = in.ConsumeIntegral<std::int64_t>();
  const std::int64_t block = in.ConsumeIntegral<std::int64_t>();
  // The first three statuses are the ones the model can accept; the other three it never does.
  const int status = in.PickValueInArray({200, 206, 416, 0, 204, 500});
  const std::string range = in.ConsumeRandomLengthString(48);
  const std::string answer = in.ConsumeRandomLengthString(96);
  const std::size_t bodyLength = in.ConsumeIntegral<std::uint32_t>();
  const std::string line = in.ConsumeRemainingBytesAsString();

  CheckHeader(line);
  CheckHeader(answer);

  // Seeded with -7 so that, on failure, the check can see that ParseRange wrote nothing.
  tessaly::ByteRange parsed{-7, -7};
  const bool ok = tessaly::ParseRange(range, parsed);
  const std::optional<tessaly::ByteRange> model = ModelRange(range);
  FUZZ_CHECK(ok == model.has_value());
  if (ok) {
    FUZZ_CHECK(parsed.first == model->first && parsed.last == model->last);
    // AcceptRangeAnswer is compared only for non-negative totals.
    if (total >= 0) {
      FUZZ_CHECK(tessaly::AcceptRangeAnswer(parsed, total, status, answer, bodyLength) ==
                 ModelAccept(parsed, total, status, answer, bodyLength));
    }
  } else {
    FUZZ_CHECK(parsed.first == -7 && parsed.last == -7);  // left alone
  }

  // A plan of at most a few thousand blocks covers the file exactly, in order.
  if (total >= 0 && block > 0 && total / block < 4096) {
    const tessaly::TextList plan = tessaly::BuildRangePlan(total, block);
    FUZZ_CHECK(!plan.empty());
    std::int64_t next = 0;
    for (std::size_t k = 0; k < plan.size(); ++k) {
      tessaly::ByteRange piece;
      FUZZ_CHECK(tessaly::ParseRange(plan[k], piece));
      FUZZ_CHECK(piece.first == next);
      // Only the last piece may be open, and each closed piece starts right after the one before;
      // total 10 with block 4 would pass as "0-3", "4-7", "8-".
      FUZZ_CHECK(piece.IsOpen() == (k + 1 == plan.size()));
      if (!piece.IsOpen()) next = piece.last + 1;
    }
    // next ends as the start of the open last piece, which must lie within the file; the second
    // case allows a single piece for an empty file.
    FUZZ_CHECK(next <= total || (total == 0 && plan.size() == 1));
  }
  return 0;
}
