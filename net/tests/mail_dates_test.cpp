/*
 * Checks the mail date helpers against expected values under a fixed time zone and, where the
 * present instant matters, a fixed clock. Tests that need both put a TimeZoneScope and a
 * ScopedClock over a FakeClock in place before calling the helpers, so offsets do not depend on
 * the machine. Much of the work is table driven: a case holds the input text and the expected
 * result, and SCOPED_TRACE names the failing row. Decoded dates are compared as text, down to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include "net/mail_dates.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"

#include <cmath>

using namespace vekt::net;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::FakeClock;
using vekt::runtime::ScopedClock;
using vekt::runtime::TDateTime;
using vekt::runtime::TimeZoneScope;

// Prints the day as well as the time, so a bare time shows day zero, 1899-12-30, and a kept
// fraction would show in the last three digits.
static std::string Text(TDateTime value) {
  return vekt::runtime::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

TEST(LocalUtcOffset, FollowsTheZoneAtTheClocksInstant) {
  struct Case {
    const char *tz;
    TDateTime utc;
    int minutes;
    const char *text;
  };
  // São Paulo appears twice because its December offset was -120 in 2018 and is -180 in 2026: the
  // answer must follow the clock's date, not a constant per zone. In the text form, 330 minutes is
  // 5 * 60 + 30, hence "+0530".
  const Case cases[] = {
      {"America/Sao_Paulo", EncodeDateTime(2026, 12, 3, 12, 0, 0, 0), -180, "-0300"},
      {"America/Sao_Paulo", EncodeDateTime(2018, 12, 3, 12, 0, 0, 0), -120, "-0200"}, // summer
      {"Asia/Kolkata", EncodeDateTime(2026, 12, 3, 12, 0, 0, 0), 330, "+0530"},
      {"UTC", EncodeDateTime(2026, 12, 3, 12, 0, 0, 0), 0, "+0000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tz);
    TimeZoneScope zone(c.tz);
    FakeClock clock(c.utc);
    // Declared after the clock it refers to, so it is destroyed first and never outlives it.
    ScopedClock scoped(clock);
    EXPECT_EQ(LocalUtcOffsetMinutes(), c.minutes);
    EXPECT_EQ(LocalUtcOffsetText(), c.text);
  }
}

TEST(Rfc822DateTime, WritesEnglishNamesAndTheLocalOffset) {
  TimeZoneScope zone("America/Sao_Paulo");
  FakeClock clock(EncodeDateTime(2026, 12, 3, 17, 5, 9, 0));
  ScopedClock scoped(clock);
  EXPECT_EQ(Rfc822DateTime(EncodeDateTime(2026, 12, 3, 14, 5, 9, 0)),
            "Thu, 3 Dec 2026 14:05:09 -0300");
  EXPECT_EQ(Rfc822DateTime(EncodeDateTime(2027, 1, 31, 0, 0, 0, 0)),
            "Sun, 31 Jan 2027 00:00:00 -0300");
  // The whole part of the value counts days from 1899-12-30 and the fraction is the time of day
  // without its sign: -1.5 is day -1, 29 December, plus half a day, noon.
  EXPECT_EQ(Rfc822DateTime(TDateTime(-1.5)), "Fri, 29 Dec 1899 12:00:00 -0300");
  // Outside the calendar there are no names to write: an error, not a crash.
  for (double value : {std::nan(""), 1e20, -700000.0}) {
    SCOPED_TRACE(value);
    try {
      Rfc822DateTime(TDateTime(value));
      ADD_FAILURE() << "no error";
    } catch (const vekt::runtime::EConvertError &e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
  }
}

TEST(DecodeZoneText, ReadsOffsetsAndAbbreviations) {
  TimeZoneScope tz("America/Sao_Paulo");
  struct Case {
    const char *text;
    bool known;
    int zone; // starting from 999
  };
  // A sign alone makes the result true, but fewer than four characters after it leave zone
  // untouched, so a caller must set zone beforehand. "+0130" gives 1 * 60 + 30 = 90. "-0000"
  // yields the local offset, unlike "+0000", and abbreviations match in upper case only.
  const Case cases[] = {
      {"EST", true, -300},   {"GMT", true, 0},    {"NZDT", true, 780}, {"IDLW", true, -720},
      {"XYZ", false, 999},   {"est", false, 999}, {"+0130", true, 90}, {"-0300", true, -180},
      {"-0000", true, -180}, {"+0000", true, 0},  {"-03", true, 999},  {"+", true, 999},
      {"+0x30", true, 30},   {"", false, 999},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int zone = 999;
    EXPECT_EQ(DecodeZoneText(c.text, zone), c.known);
    EXPECT_EQ(zone, c.zone);
  }
}

TEST(MonthNumberOf, KnowsEveryRowInAnyCase) {
  struct Case {
    std::string text;
    int month;
  };
  // The whole text has to match a row: "December" gives 0, as do unknown and empty texts.
  const Case cases[] = {
      {"Dec", 12},
      {"DEZ", 12},
      {"dez", 12},
      {"fev", 2},
      {"Fév", 2},
      {"AOÛ", 8},
      {"aou", 8},
      {"Mär", 3},
      {"Okt", 10},
      {"set", 9},
      {"\xDA"
       "no",
       2},
      {"\xFA"
       "no",
       2}, // Czech "únor", Windows-1250 bytes, either case
      {"\xD8\xEDj", 10},
      {"Kv\xEC", 5},
      {"Xyz", 0},
      {"", 0},
      {"December", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MonthNumberOf(c.text), c.month);
  }
}

TEST(TimeFromText, DropsFractionsAndAnswersMinusOneOnError) {
  EXPECT_EQ(Text(TimeFromText("14:05:09")), "1899-12-30 14:05:09.000");
  // The fraction is cut, not rounded: .75 would otherwise give second 10.
  EXPECT_EQ(Text(TimeFromText("14:05:09.75")), "1899-12-30 14:05:09.000");
  EXPECT_EQ(Text(TimeFromText("9:5")), "1899-12-30 09:05:00.000");
  // Errors are told apart by value: a time of day lies from 0 up to 1, so -1 cannot be one.
  EXPECT_EQ(TimeFromText("25:00:00").Value(), -1);
  EXPECT_EQ(TimeFromText("ab:cd").Value(), -1);
}

TEST(DecodeMailDateTime, ReadsHeaderDatesIntoLocalTime) {
  TimeZoneScope tz("America/Sao_Paulo"); // UTC-3 all year now
  FakeClock clock(EncodeDateTime(2026, 12, 12, 12, 0, 0, 0));
  ScopedClock scoped(clock);
  struct Case {
    const char *text;
    const char *local;
  };
  // The text's zone takes the time to UTC, then the clock's local offset applies. 14:05:09 EST is
  // 19:05:09 UTC, so 16:05:09 here; DST takes an hour off. The 1998 row stays at midnight although
  // that December had summer time, so the offset is the one at the clock's instant. A day past the
  // month's end becomes its last day.
  const Case cases[] = {
      {"Thu, 03 Dec 2026 14:05:09 -0300", "2026-12-03 14:05:09.000"},
      {"Thu, 03 Dec 2026 14:05:09 +0000", "2026-12-03 11:05:09.000"},
      {"Thu, 03 Dec 2026 14:05:09", "2026-12-03 11:05:09.000"}, // no zone: UTC
      {"Thu, 03 Dec 2026 14:05 -0300", "2026-12-03 00:00:00.000"},
      {"Thu, 03 Dec 2026 14:05:09 GMT", "2026-12-03 11:05:09.000"},
      {"Thu, 03 Dec 2026 14:05:09 EST", "2026-12-03 16:05:09.000"},
      {"Thu, 03 Dec 2026 14:05:09 EST DST", "2026-12-03 15:05:09.000"},
      {"Thursday, 03-Dec-26 14:05:09 GMT", "2026-12-03 11:05:09.000"},
      {"03 Dec 98 00:00:00 -0300", "1998-12-03 00:00:00.000"},
      {"Dec 3 2026 14:05:09.500 -0300", "2026-12-03 14:05:09.000"},
      {"Thu Dec  3 14:05:09 2026 -0300", "2026-12-03 14:05:09.000"},
      {"Tue, 31 Feb 2026 10:00:00 -0300", "2026-02-28 10:00:00.000"},
      {"29 Feb 2028 10:00:00 -0300", "2028-02-29 10:00:00.000"},
      {"3 dez 2026 10:00:00 -0300", "2026-12-03 10:00:00.000"},
      {"Thu, 03 Dec 2026 01:00:00 +0100", "2026-12-02 21:00:00.000"},
      {"14:05:09 -0300", "1980-01-01 14:05:09.000"}, // missing date parts default
      {"Dec 2026", "2026-11-30 21:00:00.000"},
      {"03 Dec 99999 10:00:00", "1899-12-30 00:00:00.000"}, // no such year: 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(DecodeMailDateTime(c.text)), c.local);
  }
  EXPECT_TRUE(DecodeMailDateTime("").IsZero());
}

TEST(TickCount, FollowsTheClockAndSurvivesTheWrap) {
  FakeClock clock(EncodeDateTime(2026, 12, 3, 0, 0, 0, 0));
  ScopedClock scoped(clock);
  // Starts 256 ms before the 32-bit counter wraps. Sleeping 512 ms reaches 0x100000100, whose low
  // 32 bits are 256, and unsigned subtraction of 0xFFFFFF00 from that still gives 512.
  clock.SetMonotonicMs(0x100000000ull - 256);
  const uint32_t before = TickCountMs();
  EXPECT_EQ(before, 0xFFFFFF00u);
  SleepMs(512); // the fake clock moves on instead of waiting
  const uint32_t after = TickCountMs();
  EXPECT_EQ(after, 256u);
  EXPECT_EQ(TickDifference(before, after), 512u);
  EXPECT_EQ(TickDifference(after, after), 0u);
  EXPECT_EQ(TickDifference(10, 15), 5u);
}
