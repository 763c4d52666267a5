/*
 * Checks TDateTime, a double that counts days from 1899-12-30 with the time of day as its
 * fraction. Tests encode fields to a value, decode it again, and move or compare values, mostly
 * judging the result by its text from Iso or Ymd. Two rules run through them: decoding rounds to
 * the nearest millisecond and may carry into the date, and below zero the fraction still counts
 * forward from midnight, so -1.25 is 06:00 on 1899-12-29. Invalid fields and results outside the
 * years 1 to 9999 raise EConvertError.
 */
#include <gtest/gtest.h>

#include "platform/runtime/datetime.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/tests/iso_text.h"
#include "platform/testing/test_support.h"

#include <limits>
#include <string>

using namespace vekt::runtime;
using vekt::testing::MessageOf;

// Expected values were taken from Free Pascal's SysUtils/DateUtils in Delphi
// mode, except where a comment says why ours differ.

static std::string Ymd(int y, int m, int d) {
  // No padding and no checking, so it can also print invalid dates and the 0-0-0 of a failed
  // decode.
  return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

TEST(EncodeDate, CountsDaysFrom1899_12_30BothWays) {
  struct Case {
    int year, month, day;
    double serial;
  };
  // 1900 is not a leap year, so 28 February is 60 and 1 March is 61. 1600 is divisible by 400 and
  // does have a 29 February.
  const Case cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 29, -1},   {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
      {2000, 2, 29, 36585},   {2019, 1, 15, 43480}, {1900, 2, 28, 60},   {1900, 3, 1, 61},
      {1600, 2, 29, -109512}, {1970, 1, 1, 25569},  {2100, 3, 1, 73110},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Ymd(c.year, c.month, c.day));
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day).Value(), c.serial);
    int y, m, d;
    DecodeDate(TDateTime(c.serial), y, m, d);
    EXPECT_EQ(Ymd(y, m, d), Ymd(c.year, c.month, c.day));
  }
}

TEST(EncodeDate, EveryDayOfTheCalendarDecodesToItself) {
  // Each day follows the one before it, and the week turns with it.
  int py = 1, pm = 1, pd = 0, pdow = 1; // the day before 0001-01-01 (a Monday)
  // Covers 3652059 days, from 0001-01-01 to 9999-12-31. The starting day 0 and weekday 1 let the
  // first pass succeed like the others.
  for (int serial = -693593; serial <= 2958465; ++serial) {
    int y, m, d;
    DecodeDate(TDateTime(serial), y, m, d);
    // Three steps are legal: the next day of the month, the first of the next month after the last
    // day of this one, and 1 January after 31 December.
    const bool next = (y == py && m == pm && d == pd + 1) ||
                      (y == py && m == pm + 1 && d == 1 && pd == DaysInAMonth(py, pm)) ||
                      (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
    const int dow = DayOfWeek(TDateTime(serial));
    // Weekdays run from 1 to 7, and pdow % 7 + 1 turns 7 back into 1. The test stops at the first
    // bad day, because one error could repeat over millions of days.
    if (!next || EncodeDate(y, m, d).Value() != serial || dow != pdow % 7 + 1) {
      ADD_FAILURE() << "serial " << serial << " decodes as " << Ymd(y, m, d) << " after "
                    << Ymd(py, pm, pd) << ", day of week " << dow;
      return;
    }
    py = y, pm = m, pd = d, pdow = dow;
  }
  // Pins the end of the walk, which the step check alone would not do.
  EXPECT_EQ(Ymd(py, pm, pd), "9999-12-31");
}

TEST(EncodeDate, RefusesDatesOutsideTheCalendar) {
  struct Case {
    int year, month, day;
  };
  const Case cases[] = {{2019, 2, 29}, {1900, 2, 29}, {0, 1, 1},    {10000, 1, 1}, {2019, 13, 1},
                        {2019, 0, 1},  {2019, 4, 31}, {2019, 1, 0}, {2019, 1, -1}, {-5, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(Ymd(c.year, c.month, c.day));
    // An arbitrary value that a failed call must leave in place.
    TDateTime value(123);
    EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, value));
    EXPECT_EQ(value.Value(), 123); // untouched
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeDate(c.year, c.month, c.day); }),
              "Invalid argument to date encode");
    // The time is valid here, so the message has to name the date.
    EXPECT_EQ(
        MessageOf<EConvertError>([&] { EncodeDateTime(c.year, c.month, c.day, 10, 0, 0, 0); }),
        "Invalid argument to date encode");
  }
  TDateTime leapDay;
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, leapDay));
  EXPECT_EQ(leapDay.Value(), 45351);
}

TEST(EncodeTime, IsTheFractionOfADayAndRefusesOutOfRangeFields) {
  struct Case {
    int hour, minute, second, msec;
    double fraction;
  };
  const Case valid[] = {{0, 0, 0, 0, 0},
                        {12, 0, 0, 0, 0.5},
                        {23, 59, 59, 999, 0.99999998842592597},
                        {6, 0, 0, 0, 0.25},
                        {10, 20, 30, 500, 0.43090856481481482}};
  for (const Case &c : valid) {
    SCOPED_TRACE(c.fraction);
    // Most of these fractions have no exact binary form, so a few units in the last place are
    // allowed.
    EXPECT_DOUBLE_EQ(EncodeTime(c.hour, c.minute, c.second, c.msec).Value(), c.fraction);
  }
  // The trailing 0 fills the fraction field, which the loop below does not read.
  const Case invalid[] = {{24, 0, 0, 0, 0},    {10, 60, 0, 0, 0}, {10, 0, 60, 0, 0},
                          {10, 0, 0, 1000, 0}, {-1, 0, 0, 0, 0},  {0, 0, 0, -1, 0}};
  for (const Case &c : invalid) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                 std::to_string(c.second) + "." + std::to_string(c.msec));
    TDateTime value;
    EXPECT_FALSE(TryEncodeTime(c.hour, c.minute, c.second, c.msec, value));
    // The date is valid, so the refusal comes from the time alone.
    EXPECT_FALSE(TryEncodeDateTime(2019, 1, 15, c.hour, c.minute, c.second, c.msec, value));
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeTime(c.hour, c.minute, c.second, c.msec); }),
              "Invalid argument to time encode");
    EXPECT_EQ(MessageOf<EConvertError>(
                  [&] { EncodeDateTime(2019, 1, 15, c.hour, c.minute, c.second, c.msec); }),
              "Invalid argument to time encode");
  }
}

TEST(DecodeDateTime, RoundsToTheMillisecondAndCarriesIntoTheDate) {
  struct Case {
    const char *name;
    double value;
    int year, month, day, hour, minute, second, msec;
  };
  // A day has 86400000 ms. The fraction 0.9999999960 is 86399999.65 ms, which rounds up to a full
  // day and moves the date; 0.99999999 is 86399999.14 ms and stays at 23:59:59.999. For
  // -1.99999999999 the carry goes from day -1 to day -2, which is 1899-12-28.
  const Case cases[] = {
      {"0.4 ms before midnight rounds up to the next day", 43480.9999999960, 2019, 1, 16, 0, 0, 0,
       0},
      {"0.9 ms before midnight stays", 43480.99999999, 2019, 1, 15, 23, 59, 59, 999},
      {"negative: the fraction is the time", -1.25, 1899, 12, 29, 6, 0, 0, 0},
      {"between -1 and 0 is 1899-12-30", -0.25, 1899, 12, 30, 6, 0, 0, 0},
      {"negative carry moves away from zero", -1.99999999999, 1899, 12, 28, 0, 0, 0, 0},
      {"first day", -693593, 1, 1, 1, 0, 0, 0, 0},
      {"last millisecond", 2958465.99999999, 9999, 12, 31, 23, 59, 59, 999},
      {"zero", 0, 1899, 12, 30, 0, 0, 0, 0},
      {"noon", 43480.5, 2019, 1, 15, 12, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(TDateTime(c.value), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(Ymd(y, mo, d), Ymd(c.year, c.month, c.day));
    EXPECT_EQ(std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(s) + "." +
                  std::to_string(ms),
              std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                  std::to_string(c.second) + "." + std::to_string(c.msec));
    // The one-field readers and the split decoders agree with it.
    int y2, mo2, d2, h2, mi2, s2, ms2;
    // Each decoder has to apply the same carry. If one of them skipped the rounding, date and time
    // read separately could be a day apart.
    DecodeDate(TDateTime(c.value), y2, mo2, d2);
    DecodeTime(TDateTime(c.value), h2, mi2, s2, ms2);
    EXPECT_EQ(Ymd(y2, mo2, d2), Ymd(y, mo, d));
    EXPECT_EQ(YearOf(TDateTime(c.value)), y);
    EXPECT_EQ(MonthOf(TDateTime(c.value)), mo);
    EXPECT_EQ(DayOf(TDateTime(c.value)), d);
    EXPECT_EQ(HourOf(TDateTime(c.value)), h);
    EXPECT_EQ(h2, h);
    EXPECT_EQ(MinuteOf(TDateTime(c.value)), mi);
    EXPECT_EQ(SecondOf(TDateTime(c.value)), s);
    EXPECT_EQ(MilliSecondOf(TDateTime(c.value)), ms);
    EXPECT_EQ(ms2, ms);
  }
  // Encoding follows the same rule below zero: day -1 with a quarter day gives -1.25, not -0.75.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0).Value(), -1.25);
}

TEST(DecodeDateTime, NonsenseValuesDecodeAsZeroWithoutCrashing) {
  // These values have no calendar date. Decoding reports zeros without raising, while arithmetic
  // on them raises the date error.
  for (double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(v);
    int y, m, d;
    DecodeDate(TDateTime(v), y, m, d);
    EXPECT_EQ(Ymd(y, m, d), "0-0-0");
    EXPECT_EQ(MessageOf<EConvertError>([&] { IncDay(TDateTime(v)); }),
              "Invalid argument to date encode");
  }
}

TEST(DayOfWeek, SundayIsOneAndIsoMondayIsOne) {
  struct Case {
    TDateTime value;
    int dayOfWeek, dayOfTheWeek;
  };
  // The two numberings differ: DayOfWeek gives Sunday 1 and Saturday 7, DayOfTheWeek gives Monday
  // 1 and Sunday 7.
  const Case cases[] = {
      {EncodeDate(2019, 1, 13), 1, 7},
      {EncodeDate(2019, 1, 19), 7, 6},
      {EncodeDate(1, 1, 1), 2, 1},
      {EncodeDate(1899, 12, 29), 6, 5},
      {EncodeDate(9999, 12, 31), 6, 5},
      // The rounding that decodes this as the 16th decides the weekday too.
      {TDateTime(43480.9999999960), 4, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.Value());
    EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek);
    EXPECT_EQ(DayOfTheWeek(c.value), c.dayOfTheWeek);
  }
}

TEST(DateOf, TruncatesAndTimeOfKeepsTheFraction) {
  EXPECT_EQ(DateOf(TDateTime(43480.75)).Value(), 43480);
  EXPECT_EQ(TimeOf(TDateTime(43480.75)).Value(), 0.75);
  // Cut toward zero, so -1.25 gives -1 and not -2. The fraction keeps its sign, and the two parts
  // add up to the value again.
  EXPECT_EQ(DateOf(TDateTime(-1.25)).Value(), -1);
  EXPECT_EQ(TimeOf(TDateTime(-1.25)).Value(), -0.25);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInAMonth(2000, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2019, 4), 30);
  // A month outside the calendar gives 0 days and raises nothing.
  EXPECT_EQ(DaysInAMonth(2019, 13), 0);
}

TEST(IncMonth, KeepsTheTimeAndClampsTheDay) {
  struct Case {
    const char *name;
    TDateTime value;
    int months;
    const char *expected;
  };
  // Thirteen months back from March 2020 is February 2019, where day 31 is cut to 28. In the last
  // case the value already decodes as 1 February 00:00, so one month later is 1 March.
  const Case cases[] = {
      {"to a short month", EncodeDate(2019, 1, 31), 1, "2019-02-28 00:00:00.000"},
      {"to a leap February", EncodeDate(2020, 1, 31), 1, "2020-02-29 00:00:00.000"},
      {"back over a year", EncodeDateTime(2020, 3, 31, 10, 0, 0, 0), -13,
       "2019-02-28 10:00:00.000"},
      {"over December", EncodeDate(2019, 12, 15), 1, "2020-01-15 00:00:00.000"},
      {"nothing", EncodeDateTime(2019, 5, 5, 1, 2, 3, 4), 0, "2019-05-05 01:02:03.004"},
      {"negative dates keep their time", TDateTime(-1.25), -1, "1899-11-29 06:00:00.000"},
      // Decoded once: the time that rounded up to midnight is not added to the
      // day it already moved.
      {"rounding carry", TDateTime(EncodeDate(2019, 1, 31).Value() + 0.9999999960), 1,
       "2019-03-01 00:00:00.000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Iso(IncMonth(c.value, c.months)), c.expected);
  }
  // The same cut applies to years: 29 February becomes 28 in 2021, while four years back is a leap
  // year and keeps 29.
  EXPECT_EQ(Iso(IncYear(EncodeDate(2020, 2, 29))), "2021-02-28 00:00:00.000");
  EXPECT_EQ(Iso(IncYear(EncodeDate(2020, 2, 29), -4)), "2016-02-29 00:00:00.000");
  EXPECT_EQ(MessageOf<EConvertError>([] { IncMonth(EncodeDate(9999, 12, 1), 1); }),
            "Invalid argument to date encode");
  EXPECT_EQ(MessageOf<EConvertError>([] { IncYear(EncodeDate(1, 6, 1), -1); }),
            "Invalid argument to date encode");
  // Two billion years are 24 billion months, more than a 32-bit int holds, so the count must be
  // refused before it can wrap into a valid date.
  EXPECT_EQ(MessageOf<EConvertError>([] { IncYear(EncodeDate(2019, 6, 1), 2000000000); }),
            "Invalid argument to date encode");
}

TEST(IncDay, MovesAlongTheTimeLineAcross1899_12_30) {
  struct Case {
    const char *name;
    TDateTime result;
    const char *expected;
  };
  const TDateTime base = EncodeDateTime(2019, 1, 15, 23, 30, 0, 0);
  // -0.25 is 06:00 on 1899-12-30, so twenty hours later is 02:00 the next day. Adding 20/24 to the
  // double would give about 0.58, which is 14:00 on the wrong day.
  const Case cases[] = {
      {"day", IncDay(base), "2019-01-16 23:30:00.000"},
      {"days back", IncDay(base, -15), "2018-12-31 23:30:00.000"},
      {"hour over midnight", IncHour(base), "2019-01-16 00:30:00.000"},
      {"minutes", IncMinute(base, 45), "2019-01-16 00:15:00.000"},
      {"seconds", IncSecond(base, -1), "2019-01-15 23:29:59.000"},
      {"milliseconds", IncMilliSecond(base, 1), "2019-01-15 23:30:00.001"},
      // A plain sum of the doubles would go wrong here, where the time of day
      // counts the other way.
      {"hours from a negative value", IncHour(TDateTime(-0.25), 20), "1899-12-31 02:00:00.000"},
      {"a day from a negative value", IncDay(TDateTime(-0.25)), "1899-12-31 06:00:00.000"},
      {"into the negative side", IncHour(TDateTime(0.25), -12), "1899-12-29 18:00:00.000"},
      {"a millisecond back", IncMilliSecond(TDateTime(-1.5), -1), "1899-12-29 11:59:59.999"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Iso(c.result), c.expected);
  }
  // Twelve hours before 06:00 on day 0 is 18:00 on day -1, stored as -1.75. The plain difference,
  // -0.25, would be the starting moment again.
  EXPECT_DOUBLE_EQ(IncHour(TDateTime(0.25), -12).Value(), -1.75);
  EXPECT_EQ(MessageOf<EConvertError>([] { IncDay(EncodeDate(9999, 12, 31)); }),
            "Invalid argument to date encode");
  EXPECT_EQ(MessageOf<EConvertError>([] { IncMilliSecond(EncodeDate(1, 1, 1), -1); }),
            "Invalid argument to date encode");
  // This many hours cannot be turned into milliseconds in 64 bits, so the call must raise instead
  // of wrapping.
  EXPECT_EQ(MessageOf<EConvertError>([] { IncHour(EncodeDate(2019, 1, 1), INT64_MAX); }),
            "Invalid argument to date encode");
}

TEST(DaysBetween, CountsWholeUnitsEitherWay) {
  // From 10 January 11:00 to 15 January 10:00 is 4 days and 23 hours, which counts as 4. The order
  // of the arguments does not matter.
  const TDateTime a = EncodeDateTime(2019, 1, 15, 10, 0, 0, 0);
  const TDateTime b = EncodeDateTime(2019, 1, 10, 11, 0, 0, 0);
  EXPECT_EQ(DaysBetween(a, b), 4);
  EXPECT_EQ(DaysBetween(b, a), 4);
  EXPECT_EQ(DaysBetween(a, IncDay(b, -1)), 5);
  // Whole seconds that a floating-point difference would lose.
  EXPECT_EQ(SecondsBetween(EncodeTime(0, 0, 1, 0), TDateTime()), 1);
  // Unfinished units are dropped, not rounded: 999 ms make no second.
  EXPECT_EQ(SecondsBetween(EncodeTime(0, 0, 0, 999), TDateTime()), 0);
  EXPECT_EQ(MilliSecondsBetween(EncodeTime(0, 0, 0, 1), TDateTime()), 1);
  // Across 1899-12-30: 1899-12-29 18:00 to 1899-12-30 06:00 is twelve hours.
  EXPECT_EQ(MilliSecondsBetween(TDateTime(-1.75), TDateTime(0.25)), 12 * 3600000);
}

TEST(RecodeDate, ReplacesOnePartAndChecksIt) {
  const TDateTime value = EncodeDateTime(2019, 1, 15, 10, 20, 30, 400);
  EXPECT_EQ(Iso(RecodeDate(value, 2020, 2, 29)), "2020-02-29 10:20:30.400");
  // The new date lies before day zero, where the stored fraction changes sign, yet the time of day
  // has to stay 10:20:30.400.
  EXPECT_EQ(Iso(RecodeDate(value, 1899, 12, 1)), "1899-12-01 10:20:30.400");
  EXPECT_EQ(Iso(RecodeTime(value, 0, 0, 0, 1)), "2019-01-15 00:00:00.001");
  // Replaces the time on a negative value: the day stays 1899-12-29 and the fraction counts
  // forward to 18:00.
  EXPECT_EQ(Iso(RecodeTime(TDateTime(-1.25), 18, 0, 0, 0)), "1899-12-29 18:00:00.000");
  EXPECT_EQ(MessageOf<EConvertError>([&] { RecodeDate(value, 2019, 2, 29); }),
            "Invalid argument to date encode");
  EXPECT_EQ(MessageOf<EConvertError>([&] { RecodeTime(value, 24, 0, 0, 0); }),
            "Invalid argument to time encode");
}

TEST(TimeStamp, IsTheMillisecondLineOfTDateTime) {
  // A stamp holds the milliseconds since midnight and a day number. DateDelta is the day number of
  // 1899-12-30.
  EXPECT_EQ(DateTimeToTimeStamp(TDateTime()), (TTimeStamp{0, DateDelta}));
  // The time part stays positive below zero: -1.25 is six hours into the day before DateDelta.
  EXPECT_EQ(DateTimeToTimeStamp(TDateTime(-1.25)), (TTimeStamp{6 * 3600000, DateDelta - 1}));
  // 0001-01-01 is day 1 of this count, so its midnight is one full day of milliseconds and not
  // zero.
  EXPECT_EQ(DateTimeToMilliseconds(EncodeDate(1, 1, 1)), MSecsPerDay);
  EXPECT_EQ(TimeStampToDateTime({6 * 3600000, DateDelta - 1}).Value(), -1.25);
  EXPECT_EQ(MillisecondsToDateTime(DateTimeToMilliseconds(TDateTime(-1.25))).Value(), -1.25);
  // The message shows the day first and then the time, the reverse of the field order. A negative
  // time is refused even with a valid day.
  EXPECT_EQ(MessageOf<EConvertError>([] {
              TimeStampToDateTime({-1, 5});
            }),
            "'5.-1' is not a valid timestamp");
  // Day 0 would lie before 0001-01-01, so a zeroed stamp is an error and not an empty date.
  EXPECT_EQ(MessageOf<EConvertError>([] {
              TimeStampToDateTime({0, 0});
            }),
            "'0.0' is not a valid timestamp");
}
