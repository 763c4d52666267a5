#pragma once

#include "platform/runtime/format_settings.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekt::runtime {
/// A date and time as a count of days since 1899-12-30 00:00, the fraction
/// being the time of day. Zero means "no date" wherever a value is optional.
/// Before 1899-12-30 the value is negative and its fraction is still the time
/// of day, measured away from zero: -1.25 is 1899-12-29 06:00.
class TDateTime {
public:
  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double days) : days_(days) {}

  constexpr double Value() const { return days_; }
  constexpr explicit operator double() const { return days_; }
  constexpr bool IsZero() const { return days_ == 0; }

  constexpr auto operator<=>(const TDateTime &) const = default;

  constexpr TDateTime &operator+=(double days) {
    days_ += days;
    return *this;
  }
  constexpr TDateTime &operator-=(double days) {
    days_ -= days;
    return *this;
  }
  friend constexpr TDateTime operator+(TDateTime t, double days) { return t += days; }
  friend constexpr TDateTime operator-(TDateTime t, double days) { return t -= days; }
  /// The distance in days.
  friend constexpr double operator-(TDateTime a, TDateTime b) { return a.days_ - b.days_; }

private:
  double days_ = 0;
};

constexpr int HoursPerDay = 24;
constexpr int MinsPerHour = 60;
constexpr int SecsPerMin = 60;
constexpr int MSecsPerSec = 1000;
constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;
/// TTimeStamp's Date of TDateTime 0 (1899-12-30), counting 0001-01-01 as day 1.
constexpr int DateDelta = 693594;
/// TDateTime of 1970-01-01, the Unix epoch.
constexpr double UnixDateDelta = 25569;

/// A date-time as whole days and milliseconds: Date counts days with
/// 0001-01-01 as 1, Time the milliseconds since midnight (0..86399999).
struct TTimeStamp {
  int Time = 0;
  int Date = 0;
  bool operator==(const TTimeStamp &) const = default;
};

/// Rounds to the nearest millisecond, so 23:59:59.9996 becomes the next day at
/// 00:00:00.000. A value that is not a number or lies far outside the
/// calendar gives {0, 0}, which decodes as year, month and day 0.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
/// \throws EConvertError "'Date.Time' is not a valid timestamp" when Date is
/// below 1 or Time outside 0..86399999.
TDateTime TimeStampToDateTime(const TTimeStamp &stamp);
/// Milliseconds since the midnight that starts day 0 (0000-12-31): one
/// straight line through every date, negative TDateTimes included.
int64_t TimeStampToMSecs(const TTimeStamp &stamp);
TTimeStamp MSecsToTimeStamp(int64_t msecs);
/// TimeStampToMSecs(DateTimeToTimeStamp(value)).
int64_t DateTimeToMilliseconds(TDateTime value);
/// The way back. \throws EConvertError "Invalid argument to date encode" when
/// the point lies outside the years 1..9999.
TDateTime MillisecondsToDateTime(int64_t msecs);

bool IsLeapYear(int year);
/// 28..31; 0 when \p month is outside 1..12.
int DaysInAMonth(int year, int month);

/// Year 1..9999, month 1..12, day within the month; false leaves \p value as it was.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime &value);
/// \throws EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
/// Hour 0..23, minute and second 0..59, millisecond 0..999.
[[nodiscard]] bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value);
/// \throws EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int minute, int second, int msec);
[[nodiscard]] bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                     int msec, TDateTime &value);
/// \throws EConvertError with the date message when the date is wrong, else
/// with the time message.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

/// \p date's day with \p time's time of day, which counts away from zero:
/// before 1899-12-30 it is subtracted.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

/// Decoding rounds to the millisecond (see DateTimeToTimeStamp): the date and
/// the time of one value always describe the same instant.
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute,
                    int &second, int &msec);

/// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
/// ISO 8601: 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime value);

/// The whole-day part (truncated) and the fraction, as Delphi has them.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);

/// Moves along the time line to the millisecond, across 1899-12-30 too.
/// \throws EConvertError "Invalid argument to date encode" when the result
/// falls outside the years 1..9999.
TDateTime IncDay(TDateTime value, int64_t days = 1);
TDateTime IncHour(TDateTime value, int64_t hours = 1);
TDateTime IncMinute(TDateTime value, int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, int64_t msecs = 1);
/// The same day \p months later (or earlier), clamped to the last day of a
/// shorter month; the time of day is kept to the millisecond. Throws as IncDay.
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);

/// Whole units between two instants, whichever comes first.
int DaysBetween(TDateTime now, TDateTime then);
int64_t SecondsBetween(TDateTime now, TDateTime then);
int64_t MilliSecondsBetween(TDateTime now, TDateTime then);

/// \p value with its date, or its time of day, replaced.
/// \throws EConvertError as EncodeDate / EncodeTime.
TDateTime RecodeDate(TDateTime value, int year, int month, int day);
TDateTime RecodeTime(TDateTime value, int hour, int minute, int second, int msec);

/// The local date and time from the process clock (clock.h).
TDateTime Now();
/// Today at midnight.
TDateTime Date();
/// The time of day (date part zero).
TDateTime Time();
int CurrentYear();

/// Formats by a date-time mask (letters in either case): d dd, ddd dddd (day
/// names), ddddd dddddd (ShortDateFormat, LongDateFormat), m mm mmm mmmm (an m
/// after an h, blanks and quotes between, means minutes), yy yyyy, h hh, n nn,
/// s ss, z zzz, t tt (ShortTimeFormat, LongTimeFormat), c (the short date, and
/// the long time unless it is midnight), am/pm a/p ampm (and a 12-hour h),
/// aaa aaaa, '/' and ':' (the settings' separators), '...' and "..." copied as
/// they stand; any other character as it is. An empty mask is "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings &settings);
/// ShortDateFormat; LongTimeFormat; both, the time left out at midnight.
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings &settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings &settings);
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings &settings);

/// Reads a date as two or three numbers separated by DateSeparator, in the
/// day/month/year order of ShortDateFormat; a missing year is the current one,
/// a year of one or two digits is placed within TwoDigitYearCenturyWindow
/// years before the current one. Blanks around the numbers are skipped.
[[nodiscard]] bool TryStrToDate(std::string_view text, TDateTime &value);
[[nodiscard]] bool TryStrToDate(std::string_view text, TDateTime &value,
                                const TFormatSettings &settings);
/// Reads h[:n[:s[<DecimalSeparator>fraction]]] with TimeSeparator, and an
/// optional AM or PM (or the settings' TimeAMString/TimePMString) before or after.
[[nodiscard]] bool TryStrToTime(std::string_view text, TDateTime &value);
[[nodiscard]] bool TryStrToTime(std::string_view text, TDateTime &value,
                                const TFormatSettings &settings);
/// A date optionally followed by a time, or a time alone.
[[nodiscard]] bool TryStrToDateTime(std::string_view text, TDateTime &value);
[[nodiscard]] bool TryStrToDateTime(std::string_view text, TDateTime &value,
                                    const TFormatSettings &settings);
/// \throws EConvertError "'<text>' is not a valid date" (time; date and time).
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const TFormatSettings &settings);
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const TFormatSettings &settings);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings &settings);
/// \p fallback when the text cannot be read.
TDateTime StrToDateDef(std::string_view text, TDateTime fallback);
TDateTime StrToDateDef(std::string_view text, TDateTime fallback, const TFormatSettings &settings);
TDateTime StrToTimeDef(std::string_view text, TDateTime fallback);
TDateTime StrToTimeDef(std::string_view text, TDateTime fallback, const TFormatSettings &settings);
TDateTime StrToDateTimeDef(std::string_view text, TDateTime fallback);
TDateTime StrToDateTimeDef(std::string_view text, TDateTime fallback,
                           const TFormatSettings &settings);
} // namespace vekt::runtime
