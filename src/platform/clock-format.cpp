/*
 * Decides from a strftime-style time format whether it shows a 24-hour clock.
 */
#include "platform/clock.h"

namespace tessaly {

bool TimeFormatUses24Hour(std::string_view timeFormat) {
  bool twelve = false;
  for (std::size_t i = 0; i + 1 < timeFormat.size(); ++i) {
    if (timeFormat[i] != '%') continue;
    std::size_t j = i + 1;
    // Flags, width and the E/O modifiers stand between % and the conversion.
    while (j < timeFormat.size() &&
           std::string_view("_-0^#EO123456789").find(timeFormat[j]) != std::string_view::npos) {
      ++j;
    }
    if (j >= timeFormat.size()) break;
    const char conversion = timeFormat[j];
    // A 24-hour conversion decides at once; a 12-hour one counts only when no 24-hour conversion
    // follows, and a format with neither counts as 24-hour.
    if (conversion == 'H' || conversion == 'k' || conversion == 'T' || conversion == 'R') {
      return true;
    }
    if (conversion == 'I' || conversion == 'l' || conversion == 'r') twelve = true;
    i = j;
  }
  return !twelve;
}

}  // namespace tessaly
