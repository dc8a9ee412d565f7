/*
 * Checks the integer-only percentage, the two double-to-integer conversions and the progress-bar
 * width. PercentOf rounds halves up with integer arithmetic and gives 0 for a zero total or
 * negative progress. Operands near 2^62 still give exact results.
 */
#include "support/progress-math.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tessaly {
namespace {

TEST(PercentOfTest, HalvesUpInIntegers) {
  struct Case {
    std::int64_t done, total;
    std::int32_t percent;
  };
  const Case cases[] = {
      {23, 40, 58},  // 57.5: a double gives 57.4999...
      {1, 8, 13},
      {1, 3, 33},
      {2, 3, 67},
      {5, 5, 100},
      {0, 5, 0},
      {3, 0, 0},
      {-1, 5, 0},
      {(std::int64_t{1} << 62) + 1, (std::int64_t{1} << 62) + 1, 100},
      {std::int64_t{1} << 61, std::int64_t{1} << 62, 50},
      {std::int64_t{5} << 40, std::int64_t{8} << 40, 63},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PercentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(RoundingTest, HalvesUpAndTruncation) {
  struct Case {
    double value;
    std::int64_t rounded;
    int truncated;
  };
  // RoundHalfUp moves halves toward positive infinity, so -0.5 gives 0 and -1.5 gives -1.
  // TruncateToInt drops the fraction toward zero, so -3.9 gives -3.
  const Case cases[] = {
      {0.5, 1, 0},    {1.5, 2, 1},    {2.5, 3, 2}, {49.4999, 49, 49}, {99.5, 100, 99}, {-0.5, 0, 0},
      {-1.5, -1, -1}, {-1.6, -2, -1}, {3.9, 4, 3}, {-3.9, -4, -3},    {0.0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfUp(c.value), c.rounded) << c.value;
    EXPECT_EQ(TruncateToInt(c.value), c.truncated) << c.value;
  }
  // The results fit the width less two, times the percentage, truncated: 50% of 200 is 100, 33.3%
  // of 100 is 33, and a width of 2 leaves 0.
  EXPECT_EQ(ProgressFillWidth(50, 202), 100);
  EXPECT_EQ(ProgressFillWidth(33.3, 102), 33);
  EXPECT_EQ(ProgressFillWidth(100, 2), 0);
  EXPECT_EQ(ProgressFillWidth(0, 500), 0);
}

}  // namespace
}  // namespace tessaly
