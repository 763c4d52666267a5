/*
 * Checks the calendar rules behind Brazilian summer time, from Easter to the question whether a
 * state observes it at a given moment. Easter comes first because the Carnival date hangs on it,
 * and Carnival can move the end of a season. The Easter function is compared with a separate
 * calculation over two centuries, the rest with tables of fixed dates and verdicts.
 */
#include <gtest/gtest.h>

#include "base/summer_time.h"

using namespace vekt::base;
using vekt::runtime::EncodeDate;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::TDateTime;

// The anonymous Gregorian rule (Meeus, Jones, Butcher), valid for any year:
// an independent oracle for the library's shorter rule.
static TDateTime EasterOracle(int y) {
  // Traced for 2019: a 5, b 20, c 19, d 5, e 0, f 1, g 6, h 29, i 4, k 3, l 1, m 0; then 29 + 1 +
  // 114 = 144, 144 / 31 = 4 and 144 % 31 + 1 = 21, so 21 April.
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  // m is 1 in the rare years whose date must come a week earlier. In 1954 h is 28 and l is 6, so m
  // = 456 / 451 = 1 and the day is 18 April instead of 25.
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
  return EncodeDate(y, month, day);
}

TEST(DomingoDePascoa, MatchesTheFullRuleFrom1900To2099) {
  for (int year = 1900; year <= 2099; ++year) {
    SCOPED_TRACE(year);
    EXPECT_EQ(DomingoDePascoa(year), EasterOracle(year));
  }
  // The years where the short rule alone is a week late.
  EXPECT_EQ(DomingoDePascoa(1954), EncodeDate(1954, 4, 18));
  EXPECT_EQ(DomingoDePascoa(1981), EncodeDate(1981, 4, 19));
  EXPECT_EQ(DomingoDePascoa(2049), EncodeDate(2049, 4, 18));
  EXPECT_EQ(DomingoDePascoa(2076), EncodeDate(2076, 4, 19));
  EXPECT_EQ(DomingoDePascoa(2019), EncodeDate(2019, 4, 21));
}

// A year without a start or an end is answered by a default TDateTime. In 2012 the third Sunday of
// February, the 19th, falls just before Carnival Tuesday, the 21st, so the end moves to the 26th.
TEST(SummerTimeDays, SundaysCarnivalAndSeasonLimits) {
  struct Case {
    const char *name;
    TDateTime actual, expected;
  };
  const Case cases[] = {
      {"month starting on a Sunday", PrimeiroDomingoDoMes(2015, 2), EncodeDate(2015, 2, 1)},
      {"month starting on a Saturday", PrimeiroDomingoDoMes(2018, 9), EncodeDate(2018, 9, 2)},
      {"month starting on a Monday", PrimeiroDomingoDoMes(2010, 2), EncodeDate(2010, 2, 7)},
      {"third Sunday", TerceiroDomingoDoMes(2018, 9), EncodeDate(2018, 9, 16)},
      {"Carnival 2019", TercaDeCarnaval(2019), EncodeDate(2019, 3, 5)},
      {"Carnival 2012", TercaDeCarnaval(2012), EncodeDate(2012, 2, 21)},
      {"start 2008", InicioHorarioDeVerao(2008), EncodeDate(2008, 10, 19)},
      {"start 2017", InicioHorarioDeVerao(2017), EncodeDate(2017, 10, 15)},
      {"start 2018 in November", InicioHorarioDeVerao(2018), EncodeDate(2018, 11, 4)},
      {"no start from 2019", InicioHorarioDeVerao(2019), TDateTime()},
      {"end 2011", FimHorarioDeVerao(2011), EncodeDate(2011, 2, 20)},
      {"end 2012 after Carnival", FimHorarioDeVerao(2012), EncodeDate(2012, 2, 26)},
      {"end 2015 after Carnival", FimHorarioDeVerao(2015), EncodeDate(2015, 2, 22)},
      {"end 2019", FimHorarioDeVerao(2019), EncodeDate(2019, 2, 17)},
      {"no end from 2020", FimHorarioDeVerao(2020), TDateTime()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The two limits are uneven: the start Sunday counts from its midnight, while the end Sunday
// counts at midnight exactly and is out one second later. State codes must match in upper case,
// and dates at the far ends of the calendar must give a plain false.
TEST(EmHorarioDeVerao, HoldsForTheObservingStatesInsideTheSeason) {
  struct Case {
    const char *uf;
    TDateTime when;
    bool summer;
  };
  const Case cases[] = {
      {"SP", EncodeDate(2019, 1, 15), true},
      {"SP", EncodeDate(2019, 2, 17), true}, // the first instant of the end Sunday
      {"SP", EncodeDateTime(2019, 2, 17, 0, 0, 1, 0), false},
      {"SP", EncodeDateTime(2018, 11, 3, 23, 59, 59, 0), false},
      {"SP", EncodeDate(2018, 11, 4), true}, // the whole start Sunday
      {"SP", EncodeDateTime(2018, 11, 4, 23, 59, 59, 0), true},
      {"SP", EncodeDate(2019, 11, 15), false},
      {"SP", EncodeDate(2020, 1, 15), false},
      {"SP", EncodeDate(2012, 2, 25), true}, // Carnival moved the end a week
      {"SP", EncodeDate(2012, 2, 27), false},
      {"SP", EncodeDate(2017, 7, 1), false},
      {"MT", EncodeDate(2018, 1, 15), true},
      {"MS", EncodeDate(2016, 12, 25), true},
      {"DF", EncodeDate(2016, 12, 25), true},
      {"RS", EncodeDate(2016, 12, 25), true},
      {"AM", EncodeDate(2018, 1, 15), false},
      {"BA", EncodeDate(2018, 1, 15), false},
      {"sp", EncodeDate(2019, 1, 15), false},
      {"", EncodeDate(2019, 1, 15), false},
      {"SP", EncodeDate(1, 3, 1), false}, // no season before the calendar
      {"SP", EncodeDate(9999, 12, 31), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.uf) + " " + std::to_string(c.when.Value()));
    EXPECT_EQ(EmHorarioDeVerao(c.uf, c.when), c.summer);
  }
}
