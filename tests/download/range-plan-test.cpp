/*
 * Checks how a file size is split into HTTP range texts and how those texts are read back.
 * BuildRangePlan cuts a size into closed "first-last" blocks of kDefaultBlockSize bytes and always
 * leaves the last one open as "first-". ParseRange turns a text into a ByteRange, storing -1 as
 * the last byte of an open range. RangeLength gives a range's byte count, using the file size for
 * an open range.
 */
#include "download/range-plan.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

struct PlanCase {
  std::int64_t size;
  TextList ranges;
};

TEST(RangePlan, SmallSizesFromTheTable) {
  // Any size up to one block, 0 included, is a single open range. One byte more splits it into a
  // closed first block and an open second one.
  const PlanCase cases[] = {
      {0, {"0-"}},
      {1, {"0-"}},
      {10240, {"0-"}},
      {10241, {"0-10239", "10240-"}},
      {20480, {"0-10239", "10240-"}},
      {25000, {"0-10239", "10240-20479", "20480-"}},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(BuildRangePlan(c.size, kDefaultBlockSize), c.ranges) << "size " << c.size;
  }
}

TEST(RangePlan, SizesBeyondTwoGibibytesStayExact) {
  struct Big {
    std::int64_t size;
    std::size_t count;
    const char* secondLast;
    const char* last;
  };
  const std::int64_t gib = std::int64_t{1} << 30;
  // 3221225472 / 10240 = 314572.8, so 314573 ranges. 5368709120 / 10240 = 524288 exactly.
  const Big cases[] = {
      // 3 GiB leaves a remainder; 5 GiB is a whole number of blocks.
      {3 * gib, 314573, "3221207040-3221217279", "3221217280-"},
      {5 * gib, 524288, "5368688640-5368698879", "5368698880-"},
  };
  for (const Big& c : cases) {
    const TextList plan = BuildRangePlan(c.size, kDefaultBlockSize);
    ASSERT_EQ(plan.size(), c.count) << c.size;
    EXPECT_EQ(plan.front(), "0-10239");
    EXPECT_EQ(plan[plan.size() - 2], c.secondLast);
    EXPECT_EQ(plan.back(), c.last);
    // Each range must start where the one before it ended, and their lengths must add up to the
    // size, so the plan has no gap and no overlap.
    std::int64_t covered = 0;
    for (const Text& text : plan) {
      ByteRange range;
      ASSERT_TRUE(ParseRange(text, range)) << text;
      ASSERT_EQ(range.first, covered) << text;
      covered += RangeLength(range, c.size);
    }
    EXPECT_EQ(covered, c.size);
  }
}

TEST(RangePlan, ParsesOnlyWellFormedRanges) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t first;
    std::int64_t last;
  };
  // A range whose last comes before its first, a range with no dash, more than one dash or a sign,
  // and an empty text are all refused.
  const Case cases[] = {
      {"0-", true, 0, -1},
      {"10240-20479", true, 10240, 20479},
      {"5368698880-", true, 5368698880, -1},
      {"-5", false, 0, 0},
      {"5-4", false, 0, 0},
      {"12", false, 0, 0},
      {"1-2-3", false, 0, 0},
      {"+1-2", false, 0, 0},
      {"", false, 0, 0},
      // Its length would not fit in 64 bits.
      {"0-9223372036854775807", false, 0, 0},
      {"0-9223372036854775806", true, 0, 9223372036854775806},
  };
  for (const Case& c : cases) {
    ByteRange range;
    ASSERT_EQ(ParseRange(c.text, range), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(range.first, c.first) << c.text;
    EXPECT_EQ(range.last, c.last) << c.text;
  }
}

TEST(RangePlan, LengthOfTheOpenRangeIsTheRestOfTheFile) {
  // The open range runs to the end of the file: 25000 - 20480 = 4520.
  EXPECT_EQ(RangeLength({20480, -1}, 25000), 4520);
  EXPECT_EQ(RangeLength({0, 10239}, 25000), 10240);
  EXPECT_EQ(RangeLength({0, -1}, 0), 0);
}

}  // namespace
}  // namespace tessaly
