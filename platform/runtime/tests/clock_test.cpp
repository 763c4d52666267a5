/*
 * Checks the runtime clock, its local time conversions and its Unix time against instants fixed to
 * the millisecond. Tests that need a set time build a FakeClock and install it through a
 * ScopedClock, after which the free functions such as NowUtc and Now read that clock until the
 * scope ends. The zone works the same way: a TimeZoneScope changes the TZ variable for its own
 * lifetime. Both are process-wide state, so the scopes have to nest and unwind in reverse order.
 */
#include <gtest/gtest.h>

#include "platform/runtime/clock.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/tests/iso_text.h"

#include <cstdlib>
#include <string>

using namespace vekt::runtime;
using std::chrono::milliseconds;

// ctest runs these with TZ=America/Sao_Paulo; the scope makes a lone run agree.
class ClockTest : public ::testing::Test {
protected:
  // A new fixture is built for each test, so the zone is set before the test body runs and is what
  // an inner TimeZoneScope falls back to.
  TimeZoneScope zone_{"America/Sao_Paulo"};
};

TEST_F(ClockTest, NowDateAndTimeReadTheInstalledClockInLocalTime) {
  FakeClock fake(EncodeDateTime(2026, 12, 3, 17, 5, 9, 123));
  ScopedClock use(fake);
  EXPECT_EQ(Iso(NowUtc()), "2026-12-03 17:05:09.123");
  EXPECT_EQ(Iso(Now()), "2026-12-03 14:05:09.123");
  EXPECT_EQ(Date().Value(), EncodeDate(2026, 12, 3).Value());
  // A time alone has day number zero, and day zero prints as 1899-12-30.
  EXPECT_EQ(Iso(Time()), "1899-12-30 14:05:09.123");
  EXPECT_EQ(CurrentYear(), 2026);
  // Past 21:00 in Brasília it is already the next day in UTC, not locally.
  fake.SetUtc(EncodeDateTime(2027, 1, 1, 2, 30, 0, 0));
  EXPECT_EQ(Iso(Now()), "2026-12-31 23:30:00.000");
  // 02:30 UTC on 1 January less three hours is still 31 December, so the year has to come from
  // local time and not from UTC.
  EXPECT_EQ(CurrentYear(), 2026);
}

TEST_F(ClockTest, FakeClockMovesOnlyWhenToldAndSleepsWithoutWaiting) {
  FakeClock fake(EncodeDate(2026, 1, 1));
  ScopedClock use(fake);
  // Sets the ticks alone. The wall time stays at midnight, as the 00:00:01.500 read after the
  // sleep of 1500 ms shows.
  fake.SetMonotonicMs(1000);
  EXPECT_EQ(CurrentClock().MonotonicMs(), 1000u);
  EXPECT_EQ(CurrentClock().MonotonicMs(), 1000u);
  Sleep(1500);
  EXPECT_EQ(CurrentClock().MonotonicMs(), 2500u);
  EXPECT_EQ(Iso(NowUtc()), "2026-01-01 00:00:01.500");
  // Advance moves wall time and ticks but does not count as sleep: 1500 + 250 + 10 gives 1760 ms
  // on the wall, while Slept reports 1500 + 10.
  fake.Advance(milliseconds(250));
  CurrentClock().Sleep(milliseconds(10));
  EXPECT_EQ(Iso(NowUtc()), "2026-01-01 00:00:01.760");
  EXPECT_EQ(CurrentClock().MonotonicMs(), 2760u);
  EXPECT_EQ(fake.Slept(), milliseconds(1510));
}

TEST_F(ClockTest, SteppingClockAdvancesAfterEveryReading) {
  // A loop that polls the time until a deadline ends without any sleep.
  FakeClock fake(EncodeDate(2026, 1, 1), milliseconds(100));
  ScopedClock use(fake);
  // A reading returns the current value and then steps 100 ms. The k-th poll therefore sees start
  // + 100k, the tenth sees 1000 and ends the loop, and nine polls are counted.
  const uint64_t start = CurrentClock().MonotonicMs();
  int polls = 0;
  while (CurrentClock().MonotonicMs() - start < 1000)
    ++polls;
  EXPECT_EQ(polls, 9);
  // The wall time moved with the ticks: 11 readings so far.
  EXPECT_EQ(Iso(NowUtc()), "2026-01-01 00:00:01.100");
  EXPECT_EQ(Iso(NowUtc()), "2026-01-01 00:00:01.200");
}

TEST_F(ClockTest, ScopedClocksNestAndRestoreTheMachineClock) {
  // The two years differ so that the year read back tells which clock is installed. Both clocks
  // are declared outside the scopes and outlive them.
  FakeClock outer(EncodeDate(2020, 1, 1));
  FakeClock inner(EncodeDate(2030, 1, 1));
  {
    ScopedClock useOuter(outer);
    {
      ScopedClock useInner(inner);
      EXPECT_EQ(YearOf(NowUtc()), 2030);
    }
    EXPECT_EQ(YearOf(NowUtc()), 2020);
  }
  EXPECT_NE(dynamic_cast<SystemClock *>(&CurrentClock()), nullptr);
  // The machine's clock: wall time to the millisecond, ticks never going back.
  const uint64_t first = CurrentClock().MonotonicMs();
  EXPECT_GE(CurrentClock().MonotonicMs(), first);
  // The clock reads whole milliseconds, so the bounds are floored too. Otherwise a bound taken at
  // 5.0007 s would lie after a correct reading of 5.000 s.
  const SystemTimePoint before = std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
  const SystemTimePoint read = CurrentClock().UtcNow();
  EXPECT_GE(read, before);
  EXPECT_GE(std::chrono::floor<milliseconds>(std::chrono::system_clock::now()), read);
}

TEST_F(ClockTest, LocalZoneFollowsTheSummerTimeOfItsDate) {
  struct Case {
    const char *zone;
    TDateTime utc;
    int offset;
    bool daylight;
    const char *local;
  };
  const Case cases[] = {
      {"America/Sao_Paulo", EncodeDateTime(2019, 1, 15, 12, 0, 0, 0), -120, true,
       "2019-01-15 10:00:00.000"},
      {"America/Sao_Paulo", EncodeDateTime(2019, 6, 15, 12, 0, 0, 0), -180, false,
       "2019-06-15 09:00:00.000"},
      {"America/Sao_Paulo", EncodeDateTime(2026, 1, 15, 12, 0, 0, 0), -180, false,
       "2026-01-15 09:00:00.000"},
      // Local mean time before 1914 had seconds: -03:06:28.
      {"America/Sao_Paulo", EncodeDate(1900, 1, 1), -186, false, "1899-12-31 20:53:32.000"},
      {"America/Sao_Paulo", TDateTime(-1.25), -186, false, "1899-12-29 02:53:32.000"},
      {"Europe/Berlin", EncodeDateTime(2019, 7, 1, 12, 0, 0, 0), 120, true,
       "2019-07-01 14:00:00.000"},
      {"Asia/Kolkata", EncodeDateTime(2019, 7, 1, 12, 0, 0, 0), 330, false,
       "2019-07-01 17:30:00.000"},
      {"UTC", EncodeDateTime(2019, 7, 1, 12, 0, 0, 0), 0, false, "2019-07-01 12:00:00.000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + Iso(c.utc));
    // Lives for one pass of the loop, so the fixture's zone is back before LocalZoneNow is checked
    // below.
    TimeZoneScope zone(c.zone);
    const LocalZone local = LocalZoneAt(ToTimePoint(c.utc));
    // Whole minutes, cut toward zero: -03:06:28 gives -186. The conversion itself keeps the 28
    // seconds, as the local text 20:53:32 shows.
    EXPECT_EQ(local.OffsetMinutes, c.offset);
    EXPECT_EQ(local.Daylight, c.daylight);
    EXPECT_EQ(Iso(UtcToLocal(c.utc)), c.local);
    EXPECT_EQ(Iso(LocalToUtc(UtcToLocal(c.utc))), Iso(c.utc));
  }
  FakeClock fake(EncodeDateTime(2019, 1, 15, 12, 0, 0, 0));
  ScopedClock use(fake);
  // The instant comes from the installed clock, so the result is the summer offset of January 2019
  // whatever the real date is.
  EXPECT_EQ(LocalZoneNow().OffsetMinutes, -120);
}

TEST_F(ClockTest, TimeZoneScopeRestoresTheVariable) {
  // Copied into a string because later changes to the environment may invalidate the pointer from
  // getenv. The fixture has already set TZ, so the pointer is not null here.
  const std::string before = std::getenv("TZ");
  {
    TimeZoneScope zone("Asia/Kolkata");
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Kolkata");
    EXPECT_EQ(LocalZoneAt(ToTimePoint(EncodeDate(2019, 1, 1))).OffsetMinutes, 330);
  }
  EXPECT_EQ(std::getenv("TZ"), before);
  // Restoring the text is not enough; the conversions must follow it back from 330 to -180.
  EXPECT_EQ(LocalZoneAt(ToTimePoint(EncodeDate(2026, 1, 1))).OffsetMinutes, -180);
}

TEST_F(ClockTest, LocalTimesThatHappenTwiceOrNeverHaveOneReading) {
  // 2018-11-04: clocks went from 00:00 to 01:00; 2019-02-17: from 00:00 back to
  // 2019-02-16 23:00.
  EXPECT_EQ(Iso(LocalToUtc(EncodeDateTime(2018, 11, 4, 0, 30, 0, 0))), "2018-11-04 03:30:00.000");
  // 00:30 was skipped that day. Read with the old offset of -03:00 it is 03:30 UTC, which shows as
  // 01:30 on the new clock.
  EXPECT_EQ(Iso(UtcToLocal(EncodeDateTime(2018, 11, 4, 3, 30, 0, 0))), "2018-11-04 01:30:00.000");
  // 23:30 came twice, at 01:30 UTC and at 02:30 UTC. Going back to UTC picks the first.
  EXPECT_EQ(Iso(LocalToUtc(EncodeDateTime(2019, 2, 16, 23, 30, 0, 0))), "2019-02-17 01:30:00.000");
  EXPECT_EQ(Iso(UtcToLocal(EncodeDateTime(2019, 2, 17, 2, 30, 0, 0))), "2019-02-16 23:30:00.000");
  // Every quarter hour of two summers: local and back is the same instant,
  // except the second of a repeated hour, which reads as the first.
  for (TDateTime utc = EncodeDate(2017, 10, 1); utc < EncodeDate(2019, 3, 1);
       utc = IncMinute(utc, 15)) {
    const TDateTime local = UtcToLocal(utc);
    const TDateTime back = LocalToUtc(local);
    // A mismatch is accepted when the result is exactly one hour earlier and shows the same local
    // time, as for 02:30 UTC on 2019-02-17, which comes back as 01:30.
    if (back != utc && !(IncHour(back, 1) == utc && UtcToLocal(back) == local)) {
      ADD_FAILURE() << Iso(utc) << " -> " << Iso(local) << " -> " << Iso(back);
      return;
    }
  }
}

TEST_F(ClockTest, UnixTimeCountsWholeSecondsFrom1970) {
  struct Case {
    TDateTime utc;
    int64_t unix;
  };
  const Case cases[] = {
      {EncodeDate(1970, 1, 1), 0},
      {EncodeDateTime(2019, 1, 15, 10, 20, 30, 999), 1547547630},
      {EncodeDateTime(1969, 12, 31, 23, 59, 59, 300), -1}, // toward the past
      {TDateTime(-1.25), -2209226400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Iso(c.utc));
    // Seconds are floored, not cut toward zero: 0.7 s before 1970 counts as -1.
    EXPECT_EQ(DateTimeToUnix(c.utc), c.unix);
    // The way back lands on the start of the second, so the expected text has its milliseconds
    // cleared.
    EXPECT_EQ(Iso(UnixToDateTime(c.unix)),
              Iso(RecodeTime(c.utc, HourOf(c.utc), MinuteOf(c.utc), SecondOf(c.utc), 0)));
  }
  // Local forms, in summer time (-02:00).
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2019, 1, 15, 8, 20, 30, 0), false), 1547547630);
  // With false the TDateTime is local time, here in the fixture's zone: 10:20:30 UTC shows as
  // 08:20:30.
  EXPECT_EQ(Iso(UnixToDateTime(1547547630, false)), "2019-01-15 08:20:30.000");
  EXPECT_THROW(UnixToDateTime(INT64_MAX), EConvertError);
  EXPECT_THROW(UnixToDateTime(INT64_MIN), EConvertError);
  EXPECT_THROW(UnixToDateTime(253402300800), EConvertError); // 10000-01-01
  EXPECT_EQ(Iso(UnixToDateTime(253402300799)), "9999-12-31 23:59:59.000");
}

TEST_F(ClockTest, TimePointsAndTDateTimeConvertExactly) {
  const TDateTime value = EncodeDateTime(2026, 12, 3, 17, 5, 9, 123);
  const SystemTimePoint point = ToTimePoint(value);
  // The count is in milliseconds, so the last three digits are the 123 of the value.
  EXPECT_EQ(point.time_since_epoch().count(), 1796317509123);
  EXPECT_EQ(ToDateTime(point), value);
  EXPECT_EQ(ToDateTime(ToTimePoint(TDateTime(-1.25))).Value(), -1.25);
  EXPECT_THROW(ToDateTime(SystemTimePoint(milliseconds(INT64_MAX))), EConvertError);
  EXPECT_THROW(ToDateTime(SystemTimePoint(milliseconds(INT64_MIN))), EConvertError);
}
