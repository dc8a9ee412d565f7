// Whole numbers for progress: percentages rounded half up, bar widths from
// control sizes truncated.
#pragma once

#include <cstdint>

namespace tessaly {

// Nearest whole number, halves rounded up.
std::int64_t RoundHalfUp(double value);
// done / total as a whole percentage, halves up, in integers: a double would
// take 23 of 40 (57.5) to 57. 0 when total is not positive.
std::int32_t PercentOf(std::int64_t done, std::int64_t total);
// Geometry from control sizes: truncated toward zero.
int TruncateToInt(double value);
// percentage / 100 * (frameWidth - 2), truncated.
int ProgressFillWidth(double percent, int frameWidth);

}  // namespace tessaly
