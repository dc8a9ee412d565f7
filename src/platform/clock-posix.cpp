/*
 * Reads the user's time locale for its clock style, and converts times to local time.
 */
#include <langinfo.h>
#include <locale.h>

#include "platform/clock.h"

namespace tessaly {

bool LocaleUses24HourClock() {
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return true;  // unknown locale: "C", 24-hour
  const char* format = nl_langinfo_l(T_FMT, locale);
  const bool uses24 = TimeFormatUses24Hour(format != nullptr ? format : "");
  // Freed only after its time format string, which belongs to the locale, has been read.
  freelocale(locale);
  return uses24;
}

bool ToLocalTime(std::time_t time, std::tm& local) { return localtime_r(&time, &local) != nullptr; }

}  // namespace tessaly
