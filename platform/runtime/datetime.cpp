/*
 * Converts between TDateTime, a double counting days from 1899-12-30, and calendar fields, and
 * moves dates along the calendar. Decoding rounds the double once to a TTimeStamp of whole days
 * and milliseconds, then splits that stamp. Encoding validates the fields, builds a day number and
 * a day fraction, and joins them in ComposeDateTime. Steps and distances in fixed units use a
 * linear millisecond count instead, because before 1899-12-30 the double runs backwards within
 * each day. Month and year steps work on the decoded fields and keep the stamp's time of day.
 */
#include "platform/runtime/datetime.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vekt::runtime {
[[noreturn]] static void RaiseDateEncodeError() {
  throw EConvertError("Invalid argument to date encode");
}

[[noreturn]] static void RaiseTimeEncodeError() {
  throw EConvertError("Invalid argument to time encode");
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Beyond this the day count no longer fits the stamp: no calendar date there.
  constexpr double limit = std::numeric_limits<int>::max() - DateDelta - 1;
  // Negating the less-than also catches NaN, for which each comparison is false. The limit also
  // keeps the millisecond product well inside int64.
  if (!(std::fabs(value.Value()) < limit))
    return {};
  // Rounded as a whole, so a time that rounds up to midnight moves the date on.
  const int64_t msecs = std::llround(value.Value() * MSecsPerDay);
  TTimeStamp stamp;
  // The day keeps its sign while the time is taken from the magnitude: -1.25 is -108000000 ms,
  // giving day -1 and 21600000 ms, which is 06:00 on 1899-12-29. A value between -1 and 0 lands on
  // day 0, so -0.25 and 0.25 give the same stamp.
  stamp.Date = DateDelta + static_cast<int>(msecs / MSecsPerDay); // toward zero
  stamp.Time = static_cast<int>(std::llabs(msecs) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp &stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
    throw EConvertError("'" + IntToStr(stamp.Date) + "." + IntToStr(stamp.Time) +
                        "' is not a valid timestamp");
  // A stamp's time runs forward on each day, but the double's fraction points away from zero, so
  // the parts cannot simply be added: day -1 at 06:00 must become -1.25.
  return ComposeDateTime(TDateTime(stamp.Date - DateDelta),
                         TDateTime(static_cast<double>(stamp.Time) / MSecsPerDay));
}

int64_t TimeStampToMSecs(const TTimeStamp &stamp) {
  return static_cast<int64_t>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  TTimeStamp stamp;
  // Division truncates toward zero, so a negative count gives a negative Time, which
  // TimeStampToDateTime rejects. MillisecondsToDateTime checks the range before calling this.
  stamp.Date = static_cast<int>(msecs / MSecsPerDay);
  stamp.Time = static_cast<int>(msecs % MSecsPerDay);
  return stamp;
}

int64_t DateTimeToMilliseconds(TDateTime value) {
  return TimeStampToMSecs(DateTimeToTimeStamp(value));
}

// The milliseconds of 0001-01-01 00:00 and of 10000-01-01 00:00: the calendar
// that dates can be encoded in.
constexpr int64_t FirstMSecs = MSecsPerDay;
constexpr int64_t EndMSecs = (int64_t{DateDelta} + 2958466) * MSecsPerDay;

TDateTime MillisecondsToDateTime(int64_t msecs) {
  if (msecs < FirstMSecs || msecs >= EndMSecs)
    RaiseDateEncodeError();
  return TimeStampToDateTime(MSecsToTimeStamp(msecs));
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days since 0001-01-01, which is day 1: the stamp's Date.
static int DaysOfDate(int year, int month, int day) {
  for (int m = 1; m < month; ++m)
    day += DaysInAMonth(year, m);
  const int y = year - 1;
  // The three quotients count the leap days in the full years before this one. For 1899-12-30, y
  // is 1898 and the sum is 692770 + 474 - 18 + 4 + 364 = 693594, which is DateDelta.
  return y * 365 + y / 4 - y / 100 + y / 400 + day;
}

static void DateOfDays(int days, int &year, int &month, int &day) {
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  constexpr int d1 = 365, d4 = d1 * 4 + 1, d100 = d4 * 25 - 1, d400 = d100 * 4 + 1;
  // From here t is a zero-based day offset, reduced by 400-year, 100-year, 4-year and single-year
  // cycles in turn; the order matters because each step relies on the remainder of the larger
  // cycle.
  int t = days - 1;
  year = 1 + t / d400 * 400;
  t %= d400;
  int n = t / d100;
  // A 400-year cycle is one day longer than four centuries of 36524 days. Offset 146096 divides to
  // 4 but still belongs to year 400; capped at 3, it leaves 36524 for the steps below, which end
  // at 0400-12-31.
  if (n == 4) // the last day of a 400-year cycle
    n = 3;
  year += n * 100;
  t -= n * d100;
  year += t / d4 * 4;
  t %= d4;
  n = t / d1;
  // In the same way, offset 1460 in a 4-year cycle is day 366 of its fourth year, not the start of
  // a fifth.
  if (n == 4) // the last day of a leap cycle
    n = 3;
  year += n;
  t -= n * d1;
  month = 1;
  while (t >= DaysInAMonth(year, month))
    t -= DaysInAMonth(year, month++);
  day = t + 1;
}

bool TryEncodeDate(int year, int month, int day, TDateTime &value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  // DaysOfDate counts from 0001-01-01 and TDateTime from 1899-12-30, so the difference is negative
  // for earlier dates.
  value = TDateTime(DaysOfDate(year, month, day) - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value))
    RaiseDateEncodeError();
  return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value) {
  if (hour < 0 || hour >= HoursPerDay || minute < 0 || minute >= MinsPerHour || second < 0 ||
      second >= SecsPerMin || msec < 0 || msec >= MSecsPerSec)
    return false;
  // The largest result is 86399999, so int is wide enough.
  const int msecs = ((hour * MinsPerHour + minute) * SecsPerMin + second) * MSecsPerSec + msec;
  value = TDateTime(static_cast<double>(msecs) / MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime value;
  if (!TryEncodeTime(hour, minute, second, msec, value))
    RaiseTimeEncodeError();
  return value;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double day = std::trunc(date.Value());
  const double fraction = std::fabs(time.Value() - std::trunc(time.Value()));
  // The fraction moves away from zero: day -1 with time 0.25 gives -1.25, not -0.75. Any fraction
  // in the date, and the sign and whole days of the time, are ignored.
  return TDateTime(day < 0 ? day - fraction : day + fraction);
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime &value) {
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
    return false;
  value = ComposeDateTime(date, time);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

static void SplitTime(int msecs, int &hour, int &minute, int &second, int &msec) {
  msec = msecs % MSecsPerSec;
  msecs /= MSecsPerSec;
  second = msecs % SecsPerMin;
  msecs /= SecsPerMin;
  minute = msecs % MinsPerHour;
  hour = msecs / MinsPerHour;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day) {
  DateOfDays(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec) {
  SplitTime(DateTimeToTimeStamp(value).Time, hour, minute, second, msec);
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute,
                    int &second, int &msec) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  DateOfDays(stamp.Date, year, month, day);
  SplitTime(stamp.Time, hour, minute, second, msec);
}

// 0001-01-01 (day 1) was a Monday.
int DayOfWeek(TDateTime value) {
  // Day 1 gives 1 % 7 + 1 = 2, which is Monday when Sunday is 1. DayOfTheWeek shifts the day back
  // by one first, so the same day gives 1.
  return DateTimeToTimeStamp(value).Date % 7 + 1;
}

int DayOfTheWeek(TDateTime value) {
  return (DateTimeToTimeStamp(value).Date - 1) % 7 + 1;
}

TDateTime DateOf(TDateTime value) {
  // This truncates the double without rounding to the millisecond, so 23:59:59.9996 stays on its
  // own day here although DecodeDate reports the next one.
  return TDateTime(std::trunc(value.Value()));
}

TDateTime TimeOf(TDateTime value) {
  // The sign is kept: -1.25 gives -0.25.
  return TDateTime(value.Value() - std::trunc(value.Value()));
}

int YearOf(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return year;
}

int MonthOf(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return month;
}

int DayOf(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return day;
}

int HourOf(TDateTime value) {
  return DateTimeToTimeStamp(value).Time / 3600000;
}

int MinuteOf(TDateTime value) {
  return DateTimeToTimeStamp(value).Time / 60000 % MinsPerHour;
}

int SecondOf(TDateTime value) {
  return DateTimeToTimeStamp(value).Time / MSecsPerSec % SecsPerMin;
}

int MilliSecondOf(TDateTime value) {
  return DateTimeToTimeStamp(value).Time % MSecsPerSec;
}

static TDateTime AddMilliseconds(TDateTime value, int64_t count, int64_t unit) {
  const int64_t from = DateTimeToMilliseconds(value);
  // A start outside the calendar, or a count whose product could leave int64:
  // no date is that far away.
  if (from < FirstMSecs || count > EndMSecs / unit || count < -EndMSecs / unit)
    RaiseDateEncodeError();
  // The guard above bounds the product by EndMSecs, so the sum fits int64, and the call checks the
  // result against the calendar. Working in milliseconds keeps the direction right before
  // 1899-12-30: -1.25 plus 6 hours is -1.5, noon of the same day, where adding 0.25 to the double
  // would give midnight.
  return MillisecondsToDateTime(from + count * unit);
}

TDateTime IncDay(TDateTime value, int64_t days) {
  return AddMilliseconds(value, days, MSecsPerDay);
}

TDateTime IncHour(TDateTime value, int64_t hours) {
  return AddMilliseconds(value, hours, int64_t{MSecsPerSec} * SecsPerMin * MinsPerHour);
}

TDateTime IncMinute(TDateTime value, int64_t minutes) {
  return AddMilliseconds(value, minutes, int64_t{MSecsPerSec} * SecsPerMin);
}

TDateTime IncSecond(TDateTime value, int64_t seconds) {
  return AddMilliseconds(value, seconds, MSecsPerSec);
}

TDateTime IncMilliSecond(TDateTime value, int64_t msecs) {
  return AddMilliseconds(value, msecs, 1);
}

// A new calendar date with the time of day of the same stamp: the date and the
// time come from one rounding, so a time that rounded up to midnight is not
// added to a day that was already moved on.
static TDateTime WithDate(const TTimeStamp &stamp, int year, int month, int day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date))
    RaiseDateEncodeError();
  return ComposeDateTime(date, TDateTime(static_cast<double>(stamp.Time) / MSecsPerDay));
}

TDateTime IncMonth(TDateTime value, int months) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  int year, month, day;
  DateOfDays(stamp.Date, year, month, day);
  // Months are numbered from January of year 0, so year and month come back by division:
  // 2024-01-31 plus one month is 24289, which is year 2024, remainder 1, February, with the day
  // clamped to 29.
  const int64_t index = int64_t{year} * 12 + (month - 1) + months;
  // The accepted indexes run from 0001-01 to 9999-12. A value that decoded as zeros has day 0, so
  // WithDate throws even when the months lift its index into this range.
  if (index < 12 || index >= 10000 * 12)
    RaiseDateEncodeError();
  year = static_cast<int>(index / 12);
  month = static_cast<int>(index % 12) + 1;
  return WithDate(stamp, year, month, std::min(day, DaysInAMonth(year, month)));
}

TDateTime IncYear(TDateTime value, int years) {
  // The bound keeps years * 12 inside int; no larger step could stay within the calendar. Through
  // IncMonth, 2024-02-29 plus one year becomes 2025-02-28.
  if (years > 10000 || years < -10000)
    RaiseDateEncodeError();
  return IncMonth(value, years * 12);
}

int DaysBetween(TDateTime now, TDateTime then) {
  // Counts complete 24-hour spans, not calendar days: 23:00 to 01:00 the next day is 0, and 36
  // hours is 1.
  return static_cast<int>(MilliSecondsBetween(now, then) / MSecsPerDay);
}

int64_t SecondsBetween(TDateTime now, TDateTime then) {
  return MilliSecondsBetween(now, then) / MSecsPerSec;
}

int64_t MilliSecondsBetween(TDateTime now, TDateTime then) {
  return std::llabs(DateTimeToMilliseconds(now) - DateTimeToMilliseconds(then));
}

TDateTime RecodeDate(TDateTime value, int year, int month, int day) {
  return WithDate(DateTimeToTimeStamp(value), year, month, day);
}

TDateTime RecodeTime(TDateTime value, int hour, int minute, int second, int msec) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  const TDateTime time = EncodeTime(hour, minute, second, msec);
  // The day comes from the rounded stamp, so a value less than half a millisecond before midnight
  // is recoded on the following day, the one DecodeDate reports.
  return ComposeDateTime(TDateTime(stamp.Date - DateDelta), time);
}

TDateTime Now() {
  return UtcToLocal(NowUtc());
}

TDateTime Date() {
  return DateOf(Now());
}

TDateTime Time() {
  // Date and Time each read the clock anew, so a pair of calls around midnight can disagree. Take
  // one Now and split it when both parts must match.
  return TimeOf(Now());
}

int CurrentYear() {
  return YearOf(Now());
}
} // namespace vekt::runtime
