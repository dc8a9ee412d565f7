/*
 * Reads the user locale's clock setting and local calendar fields through the Windows API.
 */
#include <windows.h>

#include <cwchar>

#include "platform/clock.h"

namespace tessaly {

bool LocaleUses24HourClock() {
  wchar_t value[4] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_ITIME, value, 4) == 0) return true;
  // Any value but "0" counts as 24-hour.
  return std::wcscmp(value, L"0") != 0;
}

bool ToLocalTime(std::time_t time, std::tm& local) { return localtime_s(&local, &time) == 0; }

}  // namespace tessaly
