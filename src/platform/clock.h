// The system's own rules for local time.
#pragma once

#include <ctime>
#include <string_view>

namespace tessaly {

// True when a C time format (nl_langinfo's T_FMT) shows the hour on the 24-hour
// clock: %H, %k, %T or %R; false for %I, %l or %r.
bool TimeFormatUses24Hour(std::string_view timeFormat);
// Whether the user's locale shows the 24-hour clock: the rule above applied to
// LC_TIME of the environment (LC_ALL, LC_TIME, LANG) on POSIX, the locale's
// time setting (LOCALE_ITIME) on Windows. An unknown locale counts as 24-hour.
bool LocaleUses24HourClock();

// Local calendar fields of a time; false when the system cannot convert it.
bool ToLocalTime(std::time_t time, std::tm& local);

}  // namespace tessaly
