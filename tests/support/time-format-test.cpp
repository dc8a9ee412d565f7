/*
 * Tests the conversion between OLE dates (whole days from 30 December 1899, with the fraction as
 * the time of day) and calendar fields, including the limits of its range. It also tests the text
 * that FormatTime and FormatTimeWithClock build for each style and part, on 24- and 12-hour
 * clocks, and the rule that picks the clock from a time format or the running locale. The
 * POSIX-only tests change TZ or the locale variables around their calls and restore them before
 * any assertion runs, so a failing check cannot leave the environment changed for later tests.
 */
#include "support/time-format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/codepage.h"

namespace tessaly {
namespace {

// Builds the OLE date for a calendar time. A refused calendar value fails the current test, but
// 0.0 is still returned so the caller can go on.
OleDate At(int y, int mo, int d, int h, int mi, int s) {
  const std::optional<OleDate> date = CalendarToOleDate({y, mo, d, h, mi, s});
  EXPECT_TRUE(date.has_value());
  return date.value_or(0.0);
}

TEST(OleDateTest, KnownValues) {
  struct Case {
    OleDate date;
    CalendarTime expected;
  };
  // Worked numbers: 0.646354166667 × 86400 is 55845 seconds, which is 15:30:45. 2958465 and
  // -657434 are the two ends of the range. 1 - 0.6/86400 is 23:59:59.4 and rounds down, while 1 -
  // 0.4/86400 is 23:59:59.6 and rounds up into the next day.
  const Case cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0}},
      {1.0, {1899, 12, 31, 0, 0, 0}},
      {2.5, {1900, 1, 1, 12, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0}},  // the fraction counts forward before the epoch too
      {41713.646354166667, {2014, 3, 15, 15, 30, 45}},
      {2958465.0, {9999, 12, 31, 0, 0, 0}},
      {-657434.0, {100, 1, 1, 0, 0, 0}},
      {1.0 - 0.6 / 86400.0, {1899, 12, 30, 23, 59, 59}},
      {1.0 - 0.4 / 86400.0, {1899, 12, 31, 0, 0, 0}},  // rounds to the second, carrying the day
  };
  for (const Case& c : cases) {
    const std::optional<CalendarTime> t = OleDateToCalendar(c.date);
    ASSERT_TRUE(t.has_value()) << c.date;
    EXPECT_EQ(t->year, c.expected.year) << c.date;
    EXPECT_EQ(t->month, c.expected.month) << c.date;
    EXPECT_EQ(t->day, c.expected.day) << c.date;
    EXPECT_EQ(t->hour, c.expected.hour) << c.date;
    EXPECT_EQ(t->minute, c.expected.minute) << c.date;
    EXPECT_EQ(t->second, c.expected.second) << c.date;
    // The round trip back is checked only for rows inside the two range ends, and within one
    // second, so the rounded rows pass too: 1 - 0.4/86400 maps back to 1.0, which is 0.4 s away.
    if (c.expected.year > 100 && c.date < 2958465.0) {
      const std::optional<OleDate> back = CalendarToOleDate(c.expected);
      ASSERT_TRUE(back.has_value());
      EXPECT_NEAR(*back, c.date, 1.0 / 86400.0) << c.date;
    }
  }
  // Each value just past either end, NaN, both infinities and a huge finite value must give no
  // calendar time.
  for (OleDate bad :
       {2958466.0, -657435.0, double(NAN), double(INFINITY), -double(INFINITY), 1e300}) {
    EXPECT_FALSE(OleDateToCalendar(bad).has_value()) << bad;
  }
  // Calendar fields are checked one by one: 30 February, month 13, hour 24 and a year below 100
  // are all refused.
  EXPECT_FALSE(CalendarToOleDate({2014, 2, 30, 0, 0, 0}).has_value());
  EXPECT_FALSE(CalendarToOleDate({2014, 13, 1, 0, 0, 0}).has_value());
  EXPECT_FALSE(CalendarToOleDate({2014, 1, 1, 24, 0, 0}).has_value());
  EXPECT_FALSE(CalendarToOleDate({99, 1, 1, 0, 0, 0}).has_value());
}

// The time zone and the locale come from POSIX variables here.
#ifndef _WIN32
TEST(OleDateTest, FromTimeTUsesLocalTime) {
  // The value is copied into a string, since the setenv calls below may overwrite the storage that
  // getenv pointed to.
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  const std::optional<OleDate> epoch = OleDateFromTimeT(0);
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  // In the POSIX string CST-8, the time is eight hours ahead of UTC, so the Unix epoch reads 08:00
  // locally: 25569 + 8/24 ≈ 25569.3333.
  const std::optional<OleDate> shanghai = OleDateFromTimeT(0);
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // The assertions come only after TZ has been restored, so a failure cannot leave it changed.
  ASSERT_TRUE(epoch.has_value());
  ASSERT_TRUE(shanghai.has_value());
  EXPECT_DOUBLE_EQ(*epoch, 25569.0);  // 1 January 1970
  EXPECT_NEAR(*shanghai, 25569.0 + 8.0 / 24.0, 1e-9);
  // The current date is checked only against a loose range, since the clock cannot be fixed here.
  const OleDate now = CurrentOleDate();
  EXPECT_GT(now, 45000.0);  // after 2023
  EXPECT_LT(now, 2958465.0);
}
#endif

TEST(FormatTimeTest, EveryStyleAndPartOn24HourClock) {
  // A single-digit month, day, minute and second show that every field is zero-padded to two
  // digits.
  const OleDate t = At(2014, 3, 5, 15, 7, 9);
  struct Case {
    int style;
    int part;
    const char* utf8;
  };
  // Parts: 0 is date and time, 1 the full date, 2 month and day, 3 the full time, 4 hour and
  // minute, 5 minute and second. A style or part out of range, above or below, falls back to 0.
  const Case cases[] = {
      {0, 0, "2014年03月05日 15时07分09秒"},
      {0, 1, "2014年03月05日"},
      {0, 2, "03月05日"},
      {0, 3, "15时07分09秒"},
      {0, 4, "15时07分"},
      {0, 5, "07分09秒"},
      {1, 0, "2014-03-05 15:07:09"},
      {1, 1, "2014-03-05"},
      {1, 2, "03-05"},
      {1, 3, "15:07:09"},
      {1, 4, "15:07"},
      {1, 5, "07:09"},
      {2, 0, "2014/03/05 15/07/09"},
      {2, 1, "2014/03/05"},
      {2, 2, "03/05"},
      {2, 3, "15/07/09"},
      {2, 4, "15/07"},
      {2, 5, "07/09"},
      {3, 0, "20140305150709"},
      {3, 1, "20140305"},
      {3, 2, "0305"},
      {3, 3, "150709"},
      {3, 4, "1507"},
      {3, 5, "0709"},
      {7, 0, "2014年03月05日 15时07分09秒"},  // unknown style: style 0
      {-1, 4, "15时07分"},
      {1, 9, "2014-03-05 15:07:09"},  // unknown part: date and time
      {1, -3, "2014-03-05 15:07:09"},
  };
  for (const Case& c : cases) {
    // FormatTimeWithClock returns GBK bytes, so they are converted to UTF-8 before being compared
    // with the literals.
    EXPECT_EQ(GbkToUtf8(FormatTimeWithClock(t, c.style, c.part, true)), c.utf8)
        << "style " << c.style << " part " << c.part;
  }
}

TEST(FormatTimeTest, TwelveHourClockHasNoMarker) {
  struct Case {
    int hour;
    const char* style3;
  };
  const Case cases[] = {
      {15, "20140315033045"}, {0, "20140315123045"}, {12, "20140315123045"}, {9, "20140315093045"}};
  for (const Case& c : cases) {
    const OleDate t = At(2014, 3, 15, c.hour, 30, 45);
    EXPECT_EQ(FormatTimeWithClock(t, 3, 0, false), c.style3) << c.hour;
    EXPECT_EQ(FormatTimeWithClock(t, 3, 5, false), "3045");
  }
  EXPECT_EQ(FormatTimeWithClock(At(2014, 3, 15, 15, 30, 45), 1, 4, false), "03:30");
}

TEST(FormatTimeTest, UnconvertibleDateGivesEmptyText) {
  // NaN, a date far past year 9999 and one before year 100 all give empty text rather than a
  // partial one.
  EXPECT_EQ(FormatTimeWithClock(NAN, 1, 0, true), "");
  EXPECT_EQ(FormatTimeWithClock(1e9, 3, 3, true), "");
  EXPECT_EQ(FormatTime(-1e9, 0, 0), "");
}

TEST(FormatTimeTest, OmittedTimeIsNow) {
  // The second may change between the two time() reads, so the text for the omitted time must
  // match the text for either reading.
  const std::time_t before = std::time(nullptr);
  const Text text = FormatTimeWithClock(std::nullopt, 3, 0, true);
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(text.size(), 14u);
  for (char c : text) EXPECT_TRUE(c >= '0' && c <= '9') << text;
  const Text a = FormatTimeWithClock(OleDateFromTimeT(before), 3, 0, true);
  const Text b = FormatTimeWithClock(OleDateFromTimeT(after), 3, 0, true);
  EXPECT_TRUE(text == a || text == b) << text << " " << a << " " << b;
}

TEST(ClockRuleTest, TimeFormatsOfLocales) {
  struct Case {
    const char* format;
    bool uses24;
  };
  // %H, %k, %T, %R and %OH count as 24-hour, and %I, %l, %r and %p as 12-hour. A %% escape is
  // skipped, and an empty format or a lone % defaults to 24-hour.
  const Case cases[] = {
      {"%H:%M:%S", true},  // C, de_DE, zh_CN
      {"%T", true},
      {"%R", true},
      {"%k:%M", true},
      {"%OH:%OM:%OS", true},   // alternative digits
      {"%I:%M:%S %p", false},  // en_US
      {"%r", false},
      {"%l:%M %p", false},
      {"%p%I\xE6\x97\xB6%M\xE5\x88\x86%S\xE7\xA7\x92", false},  // zh_TW-like: %p%I時%M分%S秒
      {"%%H %I", false},                                        // an escaped percent is no hour
      {"", true},
      {"%", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeFormatUses24Hour(c.format), c.uses24) << c.format;
}

#ifndef _WIN32
TEST(ClockRuleTest, PosixLocaleIs24HourAndFormatTimeFollowsIt) {
  const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
  std::string saved[3];
  bool had[3];
  // LC_ALL is cleared because it would take precedence over LC_TIME. LANG is cleared too, so that
  // only the LC_TIME set below decides.
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (had[i]) saved[i] = v;
    ::unsetenv(names[i]);
  }
  ::setenv("LC_TIME", "C", 1);
  const bool cLocale = LocaleUses24HourClock();
  // Formatted while LC_TIME is C, so the hour must come out as 15 and not 03.
  const Text formatted = FormatTime(At(2014, 3, 15, 15, 30, 45), 3, 0);
  ::setenv("LC_TIME", "xx_NOWHERE.UTF-8", 1);  // not installed: falls back to 24-hour
  const bool missing = LocaleUses24HourClock();
  // Each variable is put back, or unset again, before any assertion can end the test.
  for (int i = 0; i < 3; ++i) {
    if (had[i]) {
      ::setenv(names[i], saved[i].c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
  EXPECT_TRUE(cLocale);
  EXPECT_TRUE(missing);
  EXPECT_EQ(formatted, "20140315153045");
}
#endif

}  // namespace
}  // namespace tessaly
