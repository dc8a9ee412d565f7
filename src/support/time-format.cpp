/*
 * Converts between the floating date and calendar fields by std::chrono day counts from the 30
 * December 1899 epoch, and renders a date as text. FormatTimeWithClock picks pictures from kStyles
 * by style and part, switches hh to HH for a 24-hour clock, converts the date once and fills each
 * non-empty picture with ApplyPicture. Local time comes in through OleDateFromTimeT, which passes
 * through CalendarToOleDate.
 */
#include "support/time-format.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tessaly {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr sys_days kOleEpoch = sys_days(year(1899) / 12 / 30);
// 1 January 100 and 31 December 9999, the range the system's conversion takes.
constexpr double kFirstOleDay = -657434.0;
// These are whole-day bounds. OleDateToCalendar accepts any value less than one day beyond either
// bound and leaves the exact limit to the year check.
constexpr double kLastOleDay = 2958465.0;

// In styles 0 to 2 the full date picture ends in a blank, so date and time stay apart when they
// are joined. Style 3 has no blank.
struct Pictures {
  std::string_view date;
  std::string_view time;
  std::string_view monthDay;
  std::string_view hourMinute;
  std::string_view minuteSecond;
};

// 年 月 日 时 分 秒 in GBK.
// clang-format off
constexpr Pictures kStyles[4] = {
    {"yyyy\xC4\xEA" "MM\xD4\xC2" "dd\xC8\xD5 ", "hh\xCA\xB1" "mm\xB7\xD6" "ss\xC3\xEB",
     "MM\xD4\xC2" "dd\xC8\xD5", "hh\xCA\xB1" "mm\xB7\xD6", "mm\xB7\xD6" "ss\xC3\xEB"},
    {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
};
// clang-format on

void AppendNumber(Text& out, int value, int minDigits) {
  char buffer[16];
  // %0*d pads with zeros up to minDigits and never cuts a wider number: 7 with 2 digits gives 07.
  std::snprintf(buffer, sizeof buffer, "%0*d", minDigits, value);
  out += buffer;
}

// The system's picture letters: y, M, d for the date; h, H, m, s for the time;
// a run of one letter gives the number without, of two with a leading zero.
Text ApplyPicture(std::string_view picture, const CalendarTime& t, bool isDate) {
  Text out;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    const std::string_view letters = isDate ? "yMd" : "hHms";
    if (letters.find(c) == std::string_view::npos) {
      // Anything that is not a picture letter is copied a whole character at a time, so a GBK
      // trailing byte that equals an ASCII letter is never read as one.
      const std::size_t w = CharWidthAt(picture, i);
      out.append(picture.substr(i, w));
      i += w;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    i += run;
    const int digits = run >= 2 ? 2 : 1;
    switch (c) {
      case 'y':
        // Three or more y give the four-digit year. One or two give the last two digits, so 2005
        // prints 05 as yy and 5 as y.
        if (run >= 3) {
          AppendNumber(out, t.year, 4);
        } else {
          AppendNumber(out, t.year % 100, digits);
        }
        break;
      case 'M':
        AppendNumber(out, t.month, digits);
        break;
      case 'd':
        AppendNumber(out, t.day, digits);
        break;
      case 'h':
        // This is a 12-hour clock with no marker: hour 0 prints 12 and hour 13 prints 1.
        AppendNumber(out, t.hour % 12 == 0 ? 12 : t.hour % 12, digits);
        break;
      case 'H':
        AppendNumber(out, t.hour, digits);
        break;
      case 'm':
        AppendNumber(out, t.minute, digits);
        break;
      case 's':
        AppendNumber(out, t.second, digits);
        break;
      default:
        break;
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<CalendarTime> OleDateToCalendar(OleDate date) {
  // Before the epoch the whole part is the day and the fraction still the time.
  if (!std::isfinite(date) || date <= kFirstOleDay - 1.0 || date >= kLastOleDay + 1.0) return {};
  double whole = 0;
  // modf keeps the sign on both parts. Taking the absolute fraction makes -1.25 into day -1 at
  // 06:00, with the time counting forward as it does for positive dates.
  const double fraction = std::fabs(std::modf(date, &whole));
  auto seconds = static_cast<long long>(std::floor(fraction * 86400.0 + 0.5));
  long long dayNumber = static_cast<long long>(whole);
  // Rounding can reach 86400 seconds, which is midnight of the next day: 0.999999999 gives 86400,
  // so the result is day 1 at 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++dayNumber;
  }
  const year_month_day ymd(kOleEpoch + days(dayNumber));
  CalendarTime t;
  t.year = static_cast<int>(ymd.year());
  // The day bounds still let through a day just outside the years 100 to 9999, and that day is
  // refused here.
  if (t.year < 100 || t.year > 9999) return {};
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

std::optional<OleDate> CalendarToOleDate(const CalendarTime& t) {
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.day < 1 || t.hour < 0 || t.hour > 23 ||
      t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) {
    return {};
  }
  const year_month_day ymd(year(t.year), month(static_cast<unsigned>(t.month)),
                           day(static_cast<unsigned>(t.day)));
  // ok() rejects a day past the end of its month, such as 31 April, and a month above 12.
  if (!ymd.ok()) return {};
  const double dayNumber = static_cast<double>((sys_days(ymd) - kOleEpoch).count());
  const double fraction = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  // Before the epoch the fraction still runs forward from midnight.
  return dayNumber < 0 && fraction > 0 ? dayNumber - fraction : dayNumber + fraction;
}

std::optional<OleDate> OleDateFromTimeT(std::time_t time) {
  std::tm local{};
  if (!ToLocalTime(time, local)) return {};
  CalendarTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second, tm_sec 60, is held at 59 because CalendarToOleDate refuses seconds above 59.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return CalendarToOleDate(t);
}

OleDate CurrentOleDate() { return OleDateFromTimeT(std::time(nullptr)).value_or(0.0); }

Text FormatTimeWithClock(std::optional<OleDate> time, int style, int part, bool use24Hour) {
  // Without a time the current local time is used. If that cannot be read, CurrentOleDate gives 0,
  // the epoch.
  const OleDate when = time.has_value() ? *time : CurrentOleDate();
  const Pictures& pictures = kStyles[style >= 0 && style <= 3 ? style : 0];
  std::string_view datePicture;
  std::string_view timePicture;
  switch (part) {
    case 1:
      // Part 1 is the full date on its own, so its trailing blank is dropped.
      datePicture = TrimBlanks(pictures.date);
      break;
    case 2:
      datePicture = pictures.monthDay;
      break;
    case 3:
      timePicture = pictures.time;
      break;
    case 4:
      timePicture = pictures.hourMinute;
      break;
    case 5:
      timePicture = pictures.minuteSecond;
      break;
    default:
      datePicture = pictures.date;
      timePicture = pictures.time;
      break;
  }
  // Only the time picture switches clocks: 13:05 prints as 01:05 through hh and as 13:05 through
  // HH.
  const Text clockPicture = use24Hour ? ReplaceText(timePicture, "hh", "HH") : Text(timePicture);
  const std::optional<CalendarTime> fields = OleDateToCalendar(when);
  if (!fields.has_value()) return {};
  Text result;
  if (datePicture.size() >= 3) result += ApplyPicture(datePicture, *fields, true);
  if (clockPicture.size() >= 3) result += ApplyPicture(clockPicture, *fields, false);
  return result;
}

Text FormatTime(std::optional<OleDate> time, int style, int part) {
  return FormatTimeWithClock(time, style, part, LocaleUses24HourClock());
}

}  // namespace tessaly
