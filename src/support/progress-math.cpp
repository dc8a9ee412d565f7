/*
 * Integer arithmetic for progress displays: percentages rounded half up and fill widths truncated
 * toward zero.
 */
#include "support/progress-math.h"

#include <cmath>
#include <limits>

namespace tessaly {

std::int32_t PercentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  // Sizes of files can pass 2^56, where 200 * done would overflow.
  if (done > (std::numeric_limits<std::int64_t>::max() - total) / 200) {
    const long double exact =
        static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
    return static_cast<std::int32_t>(exact + 0.5L);
  }
  // Rounds done * 100 / total half up in integers: 23 of 40 gives (4600 + 40) / 80 = 58.
  return static_cast<std::int32_t>((200 * done + total) / (2 * total));
}

std::int64_t RoundHalfUp(double value) {
  return static_cast<std::int64_t>(std::floor(value + 0.5));
}

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  // Values outside int's range are held at its ends.
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

int ProgressFillWidth(double percent, int frameWidth) {
  // Two units of the frame are left out: 50 percent of a 102-wide frame fills 50.
  return TruncateToInt(percent / 100.0 * (frameWidth - 2));
}

}  // namespace tessaly
