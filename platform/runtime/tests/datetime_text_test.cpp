/*
 * Checks date and time text in both directions: masks turned into text by FormatDateTime and the
 * ToStr functions, and text turned back into values by the StrTo, TryStrTo and Def functions. The
 * cases sit mostly in tables of input and expected text, with SCOPED_TRACE naming the row that
 * fails. Writing depends on the value and the settings alone, so those tests are plain ones.
 * Reading a date without a full year also depends on the current year, so those tests share a
 * fixture that installs a fixed zone and clock first. The last test joins both halves by reading
 * back what was written.
 */
#include <gtest/gtest.h>

#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/tests/iso_text.h"
#include "platform/testing/test_support.h"

#include <cmath>
#include <string>

using namespace vekt::runtime;
using vekt::testing::MessageOf;

// Expected texts were taken from Free Pascal's FormatDateTime and StrToDateTime
// in Delphi mode with these settings, except where a comment says why ours differ.

TEST(FormatDateTime, WritesEveryMaskToken) {
  // Day, month, minute and second have one digit each, so padded and unpadded tokens differ. Hour
  // 14 tells the 24-hour clock from the 12-hour one, and month 1 against minute 5 shows which
  // meaning an m was given.
  const TDateTime value = EncodeDateTime(2019, 1, 5, 14, 5, 9, 7); // a Saturday
  const TFormatSettings settings;
  struct Case {
    const char *format, *expected;
  };
  // An empty mask works as c, and token letters count in either case. An AM/PM marker switches
  // each h in its mask to the 12-hour clock, even an h written before it: "h am/pm" gives "2 pm".
  // Inside quotes the marker is plain text, so "h 'am/pm'" keeps 14. A quote left open runs to the
  // end of the mask, and letters that are no token, like the x in "x-y", are copied.
  const Case cases[] = {
      {"c", "05/01/2019 14:05:09"},
      {"", "05/01/2019 14:05:09"},
      {"d dd ddd dddd", "5 05 sáb sábado"},
      {"ddddd", "05/01/2019"},
      {"dddddd", "sábado, 5 de janeiro de 2019"},
      {"ddddddd", "sábado, 5 de janeiro de 2019"},
      {"m mm mmm mmmm mmmmm", "1 01 jan janeiro janeiro"},
      {"yy yyyy yyy y", "19 2019 2019 19"},
      {"DD/MM/YYYY", "05/01/2019"},
      {"h hh n nn s ss z zzz zzzz", "14 14 5 05 9 09 7 007 007"},
      {"t", "14:05"},
      {"tt", "14:05:09"},
      {"hh:mm", "14:05"},
      {"h:m:s", "14:5:9"},
      {"hh:nn mm", "14:05 01"}, // only an m right after an h is minutes
      {"mm hh", "01 14"},
      // Delphi keeps the last letter across blanks and quotes, so these m are
      // minutes (Free Pascal writes the month).
      {"hh mm", "14 05"},
      {"hh \"mm\" mm", "14 mm 05"},
      {"am/pm h", "pm 2"},
      {"h am/pm", "2 pm"},
      {"h a/p", "2 p"},
      {"hh AM/PM", "02 PM"},
      {"h ampm", "2 "}, // the Brazilian settings have no AM/PM texts
      {"h 'am/pm'", "14 am/pm"},
      {"aaa aaaa", "sáb sábado"},
      {"'quoted mm' \"dd\"", "quoted mm dd"},
      {"hh'h'mm", "14h05"},
      {"'unclosed mm", "unclosed mm"},
      {"x-y", "x-19"},
      {"yyyymmddhhnnss", "20190105140509"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTime(c.format, value, settings), c.expected);
  }
}

TEST(FormatDateTime, ValuesOutsideTheCalendarWriteZerosAndNoNames) {
  const TFormatSettings settings;
  // Three ways to have no calendar date: not a number, a day count far too large, and a day before
  // 1 January of year 1, which is day -693593.
  for (double value : {std::nan(""), 1e20, -700000.0}) {
    SCOPED_TRACE(value);
    // The six bars are the mask's own and show that each name token wrote nothing, while the
    // numeric tokens keep their width in zeros.
    EXPECT_EQ(FormatDateTime("ddd|dddd|aaa|aaaa|mmm|mmmm|dd/mm/yyyy", TDateTime(value), settings),
              "||||||00/00/0000");
  }
}

// On the 12-hour clock hour 0 is written as 12 with the morning marker, and hour 12 stays 12 with
// the afternoon one. Subtracting 12 from the afternoon hours alone would give 0:05 and 0:05.
TEST(FormatDateTime, TwelveHourClockAroundMidnightAndNoon) {
  const TFormatSettings settings;
  EXPECT_EQ(FormatDateTime("h:nn a/p", EncodeTime(0, 5, 0, 0), settings), "12:05 a");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 5, 0, 0), settings), "12:05 pm");
  EXPECT_EQ(FormatDateTime("h:nn AM/PM", EncodeTime(11, 59, 0, 0), settings), "11:59 AM");
  // Only ampm takes its texts from the settings; am/pm, AM/PM and a/p write the letters of the
  // mask itself. That is why the cases above work with the Brazilian settings and this one needs
  // its own copy.
  TFormatSettings english = settings;
  english.TimeAMString = "AM";
  english.TimePMString = "PM";
  EXPECT_EQ(FormatDateTime("hh:nn ampm", EncodeTime(23, 0, 0, 0), english), "11:00 PM");
}

TEST(FormatDateTime, FollowsTheSettingsGivenAndTheProcessWideOnes) {
  const TDateTime value = EncodeDateTime(2019, 1, 5, 14, 5, 9, 7);
  TFormatSettings settings;
  // The / and : of a mask stand for these separators and are not copied as they are, so the same
  // mask gives 05-01-2019 14.05 here.
  settings.DateSeparator = '-';
  settings.TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", value, settings), "05-01-2019 14.05");
  EXPECT_EQ(DateTimeToStr(value, settings), "05-01-2019 14.05.09");
  {
    // The block bounds the change to the process-wide settings: the scope puts them back when it
    // ends, and the three checks after it would see the year first if it did not.
    FormatSettingsScope scope;
    FormatSettings().ShortDateFormat = "yyyy/mm/dd";
    EXPECT_EQ(DateToStr(value), "2019/01/05");
  }
  EXPECT_EQ(DateToStr(value), "05/01/2019");
  EXPECT_EQ(TimeToStr(value), "14:05:09");
  EXPECT_EQ(DateTimeToStr(value), "05/01/2019 14:05:09");
  // A settings mask that names itself stops one level down instead of looping.
  settings.ShortDateFormat = "ddddd c";
  // Only the nested masks come out empty. The outer c still writes its own time, with the dots set
  // as TimeSeparator above.
  EXPECT_EQ(FormatDateTime("c", value, settings), "   14.05.09");
}

TEST(DateTimeToStr, LeavesOutTheTimeOnlyAtMidnight) {
  struct Case {
    TDateTime value;
    const char *expected;
  };
  // What counts is the time itself, not its printed digits: half a second past midnight still
  // writes 00:00:00. In a negative value the fraction counts forward from its day, so -1.25 is day
  // -1, 29/12/1899, plus a quarter of a day, 06:00.
  const Case cases[] = {
      {EncodeDate(2019, 1, 5), "05/01/2019"},
      {EncodeDateTime(2019, 1, 5, 0, 0, 0, 500), "05/01/2019 00:00:00"},
      {TDateTime(-1.25), "29/12/1899 06:00:00"},
      {TDateTime(), "30/12/1899"},
      // Rounded as a whole: the next day at midnight, not 23:59:60.
      {TDateTime(43480.9999999960), "16/01/2019"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DateTimeToStr(c.value), c.expected);
  }
  // The value is 0.000000004 of a day, about 0.35 ms, short of midnight. That is under half a
  // millisecond, so even a mask that shows milliseconds must carry into the next day.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", TDateTime(43480.9999999960)),
            "16/01/2019 00:00:00.000");
}

// Reading needs the current year for short dates: the clock is fixed in 2026.
class StrToDateTimeTest : public ::testing::Test {
protected:
  // Members are built in this order and destroyed in reverse, so use_ has to stay below clock_,
  // which it refers to. The first of June is far enough from New Year that no zone offset can
  // change the current year.
  TimeZoneScope zone_{"America/Sao_Paulo"};
  FakeClock clock_{EncodeDateTime(2026, 6, 1, 15, 0, 0, 0)};
  ScopedClock use_{clock_};
  TFormatSettings settings_;
};

TEST_F(StrToDateTimeTest, ReadsDatesTimesAndBoth) {
  struct Case {
    const char *text;
    const char *date, *time, *dateTime; // nullptr: not readable as that
  };
  // A date alone is read at midnight, and a time alone falls on day zero, 1899-12-30. The date and
  // time readers each refuse text that holds both parts. A lone "10" is an hour, not a day, while
  // "15/01" takes its year from the clock. With a marker the hour must lie in 1 to 12, hence the
  // refusal of "13:20 PM" and "0:20 AM".
  const Case cases[] = {
      {"15/01/2019", "2019-01-15 00:00:00.000", nullptr, "2019-01-15 00:00:00.000"},
      {"15/1/2019", "2019-01-15 00:00:00.000", nullptr, "2019-01-15 00:00:00.000"},
      {" 15 / 01 / 2019 ", "2019-01-15 00:00:00.000", nullptr, "2019-01-15 00:00:00.000"},
      {"15/01/2019/", "2019-01-15 00:00:00.000", nullptr, "2019-01-15 00:00:00.000"},
      {"15/01", "2026-01-15 00:00:00.000", nullptr, "2026-01-15 00:00:00.000"},
      {"0015/01/0019", "0019-01-15 00:00:00.000", nullptr, "0019-01-15 00:00:00.000"},
      {"29/12/1899 06:00", nullptr, nullptr, "1899-12-29 06:00:00.000"},
      {"15/01/2019 10:20", nullptr, nullptr, "2019-01-15 10:20:00.000"},
      {"15/01/2019 10:20:30", nullptr, nullptr, "2019-01-15 10:20:30.000"},
      {"15/01/2019 10:20:30,123", nullptr, nullptr, "2019-01-15 10:20:30.123"},
      // The digits after the decimal separator are a fraction of a second:
      // Delphi and Free Pascal read ",5" as 5 ms and refuse four digits.
      {"15/01/2019 10:20:30,5", nullptr, nullptr, "2019-01-15 10:20:30.500"},
      {"15/01/2019 10:20:30,1239", nullptr, nullptr, "2019-01-15 10:20:30.123"},
      {"15/01/2019 10:20 PM", nullptr, nullptr, "2019-01-15 22:20:00.000"},
      {"10:20", nullptr, "1899-12-30 10:20:00.000", "1899-12-30 10:20:00.000"},
      {"10:20:30", nullptr, "1899-12-30 10:20:30.000", "1899-12-30 10:20:30.000"},
      {"10", nullptr, "1899-12-30 10:00:00.000", "1899-12-30 10:00:00.000"},
      {"10:20 PM", nullptr, "1899-12-30 22:20:00.000", "1899-12-30 22:20:00.000"},
      {"10:20 am", nullptr, "1899-12-30 10:20:00.000", "1899-12-30 10:20:00.000"},
      {"12:20 AM", nullptr, "1899-12-30 00:20:00.000", "1899-12-30 00:20:00.000"},
      {"12:20 PM", nullptr, "1899-12-30 12:20:00.000", "1899-12-30 12:20:00.000"},
      {"PM 1:20", nullptr, "1899-12-30 13:20:00.000", "1899-12-30 13:20:00.000"},
      {"13:20 PM", nullptr, nullptr, nullptr},
      {"0:20 AM", nullptr, nullptr, nullptr},
      {"25:00", nullptr, nullptr, nullptr},
      {"10:60", nullptr, nullptr, nullptr},
      {"31/02/2019", nullptr, nullptr, nullptr},
      {"15-01-2019", nullptr, nullptr, nullptr},
      {"15/01/2019x", nullptr, nullptr, nullptr},
      {"15/01/2019 10:20x", nullptr, nullptr, nullptr},
      {"15/01/2019 10:20:30.5", nullptr, nullptr, nullptr},
      {"15/01/20190", nullptr, nullptr, nullptr},
      {"15/", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"   ", nullptr, nullptr, nullptr},
  };
  const auto read = [](bool ok, TDateTime value) { return ok ? Iso(value) : std::string("-"); };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // Day 7 is 6 January 1900, which no row expects. One variable goes through all three reads, so
    // in a row refused everywhere it must outlast each of them.
    TDateTime value(7);
    EXPECT_EQ(read(TryStrToDate(c.text, value, settings_), value), c.date ? c.date : "-");
    EXPECT_EQ(read(TryStrToTime(c.text, value, settings_), value), c.time ? c.time : "-");
    EXPECT_EQ(read(TryStrToDateTime(c.text, value, settings_), value),
              c.dateTime ? c.dateTime : "-");
    if (!c.dateTime) {
      EXPECT_EQ(value.Value(), 7); // a failed read leaves the value alone
    }
  }
}

TEST_F(StrToDateTimeTest, PlacesShortYearsInTheCenturyWindow) {
  struct Case {
    int window;
    const char *text, *expected;
  };
  // The window opens that many years before the current one: 2026 - 50 = 1976, so 76 is 1976 and
  // 75, which would fall before it, moves to 2075. A window of 0 keeps the current century, so 76
  // is 2076.
  const Case cases[] = {
      {50, "15/01/19", "2019-01-15"}, {50, "15/1/75", "2075-01-15"}, {50, "15/1/76", "1976-01-15"},
      {50, "15/1/7", "2007-01-15"},   {0, "15/1/76", "2076-01-15"},  {0, "15/1/99", "2099-01-15"},
      {50, "15/1/076", "0076-01-15"}, // three digits are a year as written
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    settings_.TwoDigitYearCenturyWindow = c.window;
    EXPECT_EQ(Iso(StrToDate(c.text, settings_)).substr(0, 10), c.expected);
  }
  // The window moves with the clock.
  clock_.SetUtc(EncodeDate(2080, 6, 1));
  settings_.TwoDigitYearCenturyWindow = 50;
  // Now the window opens at 2080 - 50 = 2030: 30 is its first year, and 29 falls just before it
  // and moves on to 2129.
  EXPECT_EQ(YearOf(StrToDate("15/1/29", settings_)), 2129);
  EXPECT_EQ(YearOf(StrToDate("15/1/30", settings_)), 2030);
}

TEST_F(StrToDateTimeTest, FollowsTheOrderOfTheShortDateFormat) {
  settings_.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(Iso(StrToDateTime("2019/01/15 10:20:30", settings_)), "2019-01-15 10:20:30.000");
  // With the year left out, the two numbers keep the order of the format, month before day, and
  // the year is the clock's.
  EXPECT_EQ(Iso(StrToDate("01/15", settings_)), "2026-01-15 00:00:00.000");
  settings_.ShortDateFormat = "mm/dd/yyyy";
  EXPECT_EQ(Iso(StrToDate("01/15/2019", settings_)), "2019-01-15 00:00:00.000");
  settings_.ShortDateFormat = "dd.mm.yyyy";
  settings_.DateSeparator = '.';
  settings_.TimeSeparator = 'h';
  // The dot is now both date and decimal separator, and its place decides: before the blank it
  // divides the date, after the seconds it starts a fraction, so .25 is 250 ms.
  settings_.DecimalSeparator = '.';
  EXPECT_EQ(Iso(StrToDateTime("15.01.2019 10h20h30.25", settings_)), "2019-01-15 10:20:30.250");
  // The process-wide settings serve the overloads without settings.
  EXPECT_EQ(Iso(StrToDateTime("15/01/2019 10:20")), "2019-01-15 10:20:00.000");
}

TEST_F(StrToDateTimeTest, BadTextRaisesOrGivesTheDefault) {
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToDate("31/02/2019"); }),
            "'31/02/2019' is not a valid date");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToTime("25:00"); }), "'25:00' is not a valid time");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToDateTime("ontem às 10h"); }),
            "'ontem às 10h' is not a valid date and time");
  EXPECT_EQ(MessageOf<EConvertError>([&] { StrToDate("15/01/2019 10:00", settings_); }),
            "'15/01/2019 10:00' is not a valid date");
  // The fallback has both a date and a time, which shows that the date and time variants hand it
  // back whole instead of cutting it to their own part.
  const TDateTime fallback(45000.5);
  EXPECT_EQ(StrToDateDef("x", fallback), fallback);
  EXPECT_EQ(StrToTimeDef("x", fallback, settings_), fallback);
  EXPECT_EQ(StrToDateTimeDef("", fallback), fallback);
  EXPECT_EQ(StrToDateDef("15/01/2019", fallback, settings_), EncodeDate(2019, 1, 15));
  // Noon is half a day on day zero; nothing of the fallback's date is mixed into a time that could
  // be read.
  EXPECT_EQ(StrToTimeDef("12:00", fallback), TDateTime(0.5));
  EXPECT_EQ(StrToDateTimeDef("15/01/2019 12:00", fallback, settings_),
            EncodeDateTime(2019, 1, 15, 12, 0, 0, 0));
}

TEST_F(StrToDateTimeTest, WhatIsWrittenReadsBack) {
  // Whole seconds only, since the mask below writes no milliseconds. The 1899 value is negative,
  // -1.75, and the last one has no date part, so it is written with day zero's date.
  const TDateTime values[] = {EncodeDateTime(2019, 1, 15, 10, 20, 30, 0), EncodeDate(2026, 12, 31),
                              EncodeDateTime(1899, 12, 29, 18, 0, 0, 0), EncodeTime(23, 59, 59, 0)};
  for (TDateTime value : values) {
    SCOPED_TRACE(Iso(value));
    EXPECT_EQ(StrToDateTime(FormatDateTime("dd/mm/yyyy hh:nn:ss", value, settings_), settings_),
              value);
  }
}
