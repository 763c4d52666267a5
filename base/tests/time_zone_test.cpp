/*
 * Checks how a UTC offset such as -03:00 is chosen and written into date texts. The offset comes
 * from the computer's zone, from a table by state or from one value set by hand, according to the
 * mode in a configuration object. One such object serves the whole process, and an external hook
 * can override the result. Tests that depend on the computer's zone pin it, and the clock where
 * needed, with scoped helpers; those that change process-wide state use the fixture.
 */
#include <gtest/gtest.h>

#include "base/time_zone.h"

#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <ctime>

using namespace vekt::base;
using vekt::runtime::EncodeDate;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::FakeClock;
using vekt::runtime::ScopedClock;
using vekt::runtime::TDateTime;
using vekt::runtime::TimeZoneScope;
using vekt::testing::MessageOf;

// The configuration and the hook are process-wide: every test here leaves
// them as it found them.
class TimeZoneTest : public ::testing::Test {
protected:
  // Runs even after a fatal assertion. Assign is used because SetModoDeteccao replaces the offset
  // on a change of mode. The hook must go as well, since it may capture locals of a test that has
  // ended.
  void TearDown() override {
    ConfiguracaoFusoHorario().Assign(saved_);
    AjusteDataHoraUFExterno() = nullptr;
  }
  // A copy, taken before the test body runs; a reference would follow the test's own changes.
  TTimeZoneConf saved_ = ConfiguracaoFusoHorario();
};

// The mode has to come first, because an offset given outside tzManual is ignored. Entering
// tzManual fetches the computer's offset, which the second setter overwrites.
static TTimeZoneConf Manual(const std::string &offset) {
  TTimeZoneConf conf;
  conf.SetModoDeteccao(tzManual);
  conf.SetTimeZoneStr(offset);
  return conf;
}

// The checks run in the order length, sign, colon, hour, minute, and the first failure decides the
// message: "x03:0y" has a bad sign and a bad minute and is reported for its sign. " -03:00" is
// refused for its length, so a value is not trimmed before it is measured.
TEST(TTimeZoneConf, ChecksTheManualOffsetInOrderAndKeepsTheOldOneOnFailure) {
  struct Case {
    const char *value;
    const char *error; // null: accepted
  };
  const Case cases[] = {
      {"-03:00", nullptr},
      {"+14:00", nullptr},
      {"-12:00", nullptr}, // the hours are read without their sign
      {"+05:45", nullptr},
      {"-0300", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
      {" -03:00", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
      {"03:000", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
      {"x03:0y", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
      {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
      {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"+ab:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      // Only two digits make an hour or a minute: no sign, blank or hex form.
      {"+-1:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"+ 5:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"+$A:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"+03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
      {"+03:-1", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
      {"+03:5 ", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Starting from +01:00, a value no row uses, shows that a refused value leaves the old offset
    // in place.
    TTimeZoneConf conf = Manual("+01:00");
    if (!c.error) {
      conf.SetTimeZoneStr(c.value);
      EXPECT_EQ(conf.TimeZoneStr(), c.value);
      continue;
    }
    EXPECT_EQ(MessageOf<vekt::runtime::Exception>([&] { conf.SetTimeZoneStr(c.value); }), c.error);
    EXPECT_EQ(conf.TimeZoneStr(), "+01:00");
  }
}

TEST(TTimeZoneConf, KeepsAnOffsetOnlyInManualModeAndFallsBackToTheComputers) {
  // The computer's offset is pinned to -02:00, which differs from both offsets set by hand below,
  // so each expectation tells where its value came from.
  TimeZoneScope zone("America/Sao_Paulo");
  FakeClock clock(EncodeDateTime(2019, 1, 15, 12, 0, 0, 0)); // summer time: -02:00
  ScopedClock useClock(clock);

  TTimeZoneConf conf;
  EXPECT_EQ(conf.ModoDeteccao(), tzSistema);
  conf.SetTimeZoneStr("-03:00");
  EXPECT_EQ(conf.TimeZoneStr(), "") << "ignored outside tzManual";
  conf.SetModoDeteccao(tzManual);
  EXPECT_EQ(conf.TimeZoneStr(), "-02:00") << "entering tzManual takes the computer's offset";
  conf.SetTimeZoneStr("+01:00");
  conf.SetModoDeteccao(tzManual);
  EXPECT_EQ(conf.TimeZoneStr(), "+01:00") << "setting the same mode changes nothing";
  conf.SetTimeZoneStr("   ");
  EXPECT_EQ(conf.TimeZoneStr(), "-02:00") << "a blank value takes the computer's offset";
  conf.SetModoDeteccao(tzPCN);
  EXPECT_EQ(conf.TimeZoneStr(), "") << "leaving tzManual empties it";
  // Under tzPCN the value is dropped without a format check, so this raises nothing.
  conf.SetTimeZoneStr("nonsense");
  EXPECT_EQ(conf.TimeZoneStr(), "");
}

TEST(TTimeZoneConf, AssignCopiesBothFieldsWithoutTheSetters) {
  TTimeZoneConf source = Manual("-05:30");
  // The setters would read the clock on entering tzManual; this one moves a
  // millisecond at every reading, so a reading inside Assign would show.
  FakeClock clock(EncodeDate(2019, 1, 15), std::chrono::milliseconds(1));
  ScopedClock useClock(clock);
  // This reading moves the clock by one step. If the constructor and Assign read nothing, the next
  // reading is exactly 1 ms later; one hidden reading would make it 2 ms. The source is built
  // before this clock is installed, so its own reading does not count.
  const auto before = clock.UtcNow();
  TTimeZoneConf target;
  target.Assign(source);
  EXPECT_EQ(clock.UtcNow() - before, std::chrono::milliseconds(1));
  EXPECT_EQ(target.ModoDeteccao(), tzManual);
  EXPECT_EQ(target.TimeZoneStr(), "-05:30");

  target.Assign(TTimeZoneConf());
  EXPECT_EQ(target.ModoDeteccao(), tzSistema);
  EXPECT_EQ(target.TimeZoneStr(), "");
}

// The clock gives UTC and the local zone decides the offset in force at that instant, so São Paulo
// differs between January 2019 and January 2020. St Johns and Kathmandu check minutes other than
// zero, and UTC checks that zero is written with a plus sign.
TEST(FusoHorarioDoSistema, ReadsTheOffsetOfTheClocksInstantInTheLocalZone) {
  struct Case {
    const char *zone;
    TDateTime utc;
    const char *offset;
  };
  const Case cases[] = {
      {"America/Sao_Paulo", EncodeDate(2019, 1, 15), "-02:00"},
      {"America/Sao_Paulo", EncodeDate(2020, 1, 15), "-03:00"},
      {"America/Manaus", EncodeDate(2019, 1, 15), "-04:00"},
      {"America/St_Johns", EncodeDate(2019, 1, 15), "-03:30"},
      {"Asia/Kathmandu", EncodeDate(2019, 1, 15), "+05:45"},
      {"Pacific/Kiritimati", EncodeDate(2019, 1, 15), "+14:00"},
      {"UTC", EncodeDate(2019, 1, 15), "+00:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zone);
    TimeZoneScope zone(c.zone);
    FakeClock clock(c.utc);
    ScopedClock useClock(clock);
    EXPECT_EQ(FusoHorarioDoSistema(), c.offset);
  }
}

// Summer time adds one hour to a state's base offset: MT goes from -04:00 in July to -03:00 in
// January. An empty code, 90 and 91 are read as DF and do get summer time, while an unknown code
// gets -03:00 even in January.
TEST(FusoHorarioPelaTabelaUF, GivesEachStatesOffsetWithSummerTime) {
  const TDateTime summer2019 = EncodeDate(2019, 1, 15);
  struct Case {
    const char *uf;
    TDateTime when;
    const char *offset;
  };
  const Case cases[] = {
      {"SP", summer2019, "-02:00"},
      {"SP", EncodeDate(2019, 2, 17), "-02:00"},
      {"SP", EncodeDateTime(2019, 2, 17, 0, 0, 1, 0), "-03:00"},
      {"SP", EncodeDate(2020, 1, 15), "-03:00"},
      {"MT", EncodeDate(2018, 1, 15), "-03:00"},
      {"MT", EncodeDate(2018, 7, 15), "-04:00"},
      {"MS", summer2019, "-03:00"},
      {"AM", summer2019, "-04:00"},
      {"AM", EncodeDate(2019, 7, 15), "-04:00"},
      {"RR", summer2019, "-04:00"},
      {"RO", summer2019, "-04:00"},
      {"AC", summer2019, "-05:00"},
      {"AC", EncodeDate(2019, 7, 15), "-05:00"},
      {"BA", summer2019, "-03:00"},
      {"GO", summer2019, "-02:00"},
      {"", summer2019, "-02:00"}, // read as DF
      {"90", summer2019, "-02:00"},
      {"91", summer2019, "-02:00"},
      {"DF", EncodeDate(2019, 7, 15), "-03:00"},
      {"sp", summer2019, "-03:00"}, // matching is case-sensitive
      {"XX", summer2019, "-03:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.uf) + " " + std::to_string(c.when.Value()));
    EXPECT_EQ(FusoHorarioPelaTabelaUF(c.uf, c.when), c.offset);
  }
}

// The offset tzdata gives at local noon of \p day in the zone TZ names.
static std::string TzdataOffsetAtNoon(TDateTime day) {
  int year, month, dayOfMonth;
  vekt::runtime::DecodeDate(day, year, month, dayOfMonth);
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = dayOfMonth;
  // Noon keeps clear of the midnight at which the clocks change, so each day has one plain answer.
  local.tm_hour = 12;
  // Minus one asks mktime to find out whether summer time holds; zero would make it take the time
  // as standard time.
  local.tm_isdst = -1;
  std::mktime(&local);
  // mktime has filled in tm_gmtoff, in seconds east of UTC. -7200 gives -120 minutes, hence a
  // minus sign, 120 / 60 = 2 and 120 % 60 = 0, so -02:00; labs keeps the sign out of the digits.
  const long minutes = local.tm_gmtoff / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+',
                std::labs(minutes) / 60, std::labs(minutes) % 60);
  return text;
}

TEST(FusoHorarioPelaTabelaUF, AgreesWithTzdataAtNoonFrom2008To2019) {
  struct Case {
    const char *uf;
    const char *zone;
    // The defaults make an empty range, so no year is skipped.
    int skipFrom = 0, skipTo = -1; // years in which tzdata shifts a state the table never shifts
  };
  const Case cases[] = {
      {"SP", "America/Sao_Paulo"},
      {"RJ", "America/Sao_Paulo"},
      {"DF", "America/Sao_Paulo"},
      {"MT", "America/Cuiaba"},
      {"MS", "America/Campo_Grande"},
      {"AM", "America/Manaus"},
      {"RR", "America/Boa_Vista"},
      {"RO", "America/Porto_Velho"},
      {"PA", "America/Belem"},
      {"CE", "America/Fortaleza"},
      {"PE", "America/Recife"},
      {"AL", "America/Maceio"},
      // Acre was moved to -04:00 from June 2008 to November 2013.
      {"AC", "America/Rio_Branco", 2008, 2013},
      // Bahia kept summer time in the 2011-2012 season only.
      {"BA", "America/Bahia", 2011, 2012},
      // Tocantins kept summer time in the 2012-2013 season only.
      {"TO", "America/Araguaina", 2012, 2013},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uf);
    TimeZoneScope zone(c.zone);
    // Counts each differing day but prints just the first five, as one wrong rule could otherwise
    // flood the log: the range holds 4383 days.
    int mismatches = 0;
    for (TDateTime day = EncodeDate(2008, 1, 1); day <= EncodeDate(2019, 12, 31); day += 1) {
      const int year = vekt::runtime::YearOf(day);
      if (year >= c.skipFrom && year <= c.skipTo)
        continue;
      const std::string expected = TzdataOffsetAtNoon(day);
      const std::string actual = FusoHorarioPelaTabelaUF(c.uf, day + 0.5);
      if (actual != expected && ++mismatches <= 5)
        ADD_FAILURE() << c.uf << " " << year << "-" << vekt::runtime::MonthOf(day) << "-"
                      << vekt::runtime::DayOf(day) << ": " << actual << ", tzdata " << expected;
    }
    EXPECT_EQ(mismatches, 0);
  }
  // The Carnival rule as tzdata has it.
  TimeZoneScope zone("America/Sao_Paulo");
  EXPECT_EQ(TzdataOffsetAtNoon(EncodeDate(2012, 2, 25)), "-02:00");
  EXPECT_EQ(TzdataOffsetAtNoon(EncodeDate(2012, 2, 26)), "-03:00");
  EXPECT_EQ(FusoHorarioPelaTabelaUF("SP", EncodeDateTime(2012, 2, 25, 12, 0, 0, 0)), "-02:00");
  EXPECT_EQ(FusoHorarioPelaTabelaUF("SP", EncodeDateTime(2012, 2, 26, 12, 0, 0, 0)), "-03:00");
}

// In tzSistema the state is ignored and the computer's offset is given, in tzPCN the table answers
// by state, and in tzManual one offset serves all states. No state has Kathmandu's +05:45, so that
// value can only have come from the computer.
TEST_F(TimeZoneTest, FusoHorarioDaUFFollowsTheProcessWideMode) {
  TimeZoneScope zone("Asia/Kathmandu");
  FakeClock clock(EncodeDate(2019, 1, 15));
  ScopedClock useClock(clock);
  const TDateTime when = EncodeDate(2019, 1, 15);

  EXPECT_EQ(ConfiguracaoFusoHorario().ModoDeteccao(), tzSistema);
  EXPECT_EQ(FusoHorarioDaUF("SP", when), "+05:45");
  ConfiguracaoFusoHorario().SetModoDeteccao(tzPCN);
  EXPECT_EQ(FusoHorarioDaUF("SP", when), "-02:00");
  EXPECT_EQ(FusoHorarioDaUF("AC", when), "-05:00");
  ConfiguracaoFusoHorario().Assign(Manual("-01:00"));
  EXPECT_EQ(FusoHorarioDaUF("SP", when), "-01:00");
  EXPECT_EQ(FusoHorarioDaUF("AC", when), "-01:00");
}

// Without a hook the date and time pass through unchanged and the offset is only appended. The 500
// ms are dropped. Numeric codes lead to the same offsets as letters: 35 is SP, 51 MT and 13 AM.
TEST_F(TimeZoneTest, IsoTextsCarryTheStatesOffset) {
  ConfiguracaoFusoHorario().SetModoDeteccao(tzPCN);
  const TDateTime when = EncodeDateTime(2019, 1, 15, 10, 20, 30, 500);
  EXPECT_EQ(DataHoraISOComFusoUF("SP", when), "2019-01-15T10:20:30-02:00");
  EXPECT_EQ(DataHoraISOComFusoCodigoUF(35, when), "2019-01-15T10:20:30-02:00");
  EXPECT_EQ(DataHoraISOComFusoCodigoUF(51, when), "2019-01-15T10:20:30-03:00");
  EXPECT_EQ(DataHoraISOComFusoCodigoUF(13, when), "2019-01-15T10:20:30-04:00");
  EXPECT_EQ(DataHoraISOComFusoCodigoUF(0, when), "2019-01-15T10:20:30-02:00"); // no UF: DF
  EXPECT_EQ(DataHoraISOComFusoUF("SP", EncodeDateTime(2019, 7, 1, 8, 0, 0, 0)),
            "2019-07-01T08:00:00-03:00");
  EXPECT_EQ(DataHoraLocalUF("SP", when), when);
  EXPECT_EQ(DataHoraLocalCodigoUF(35, when), when);
}

TEST_F(TimeZoneTest, TheExternalHookDecidesDateTimeAndOffset) {
  ConfiguracaoFusoHorario().SetModoDeteccao(tzPCN);
  std::string seenUF;
  // The hook returns the new date and time and writes the offset through its reference. It
  // captures seenUF by reference, so it must not be called once this test has ended.
  AjusteDataHoraUFExterno() = [&](const std::string &uf, std::string &offset, TDateTime value) {
    seenUF = uf;
    offset = "-04:00";
    return vekt::runtime::IncHour(value, -1);
  };
  const TDateTime when = EncodeDateTime(2019, 7, 1, 8, 0, 0, 0);
  std::string offset;
  EXPECT_EQ(AjustarDataHoraUF("MT", offset, when), EncodeDateTime(2019, 7, 1, 7, 0, 0, 0));
  EXPECT_EQ(offset, "-04:00");
  EXPECT_EQ(DataHoraISOComFusoCodigoUF(35, when), "2019-07-01T07:00:00-04:00");
  EXPECT_EQ(seenUF, "SP");
  EXPECT_EQ(DataHoraLocalUF("RJ", when), EncodeDateTime(2019, 7, 1, 7, 0, 0, 0));

  AjusteDataHoraUFExterno() = nullptr;
  EXPECT_EQ(AjustarDataHoraUF("SP", offset, when), when);
  // Back on the table, which overwrites the -04:00 left by the hook.
  EXPECT_EQ(offset, "-03:00");
}

// Milliseconds are cut, not rounded: 999 leaves the seconds at 9. The year is padded to four
// digits, and a default TDateTime is the zero day, 30 December 1899.
TEST(DataHoraParaISO, WritesFixedWidthFieldsWithoutMilliseconds) {
  EXPECT_EQ(DataHoraParaISO(EncodeDateTime(2019, 1, 5, 7, 8, 9, 999)), "2019-01-05T07:08:09");
  EXPECT_EQ(DataHoraParaISO(TDateTime()), "1899-12-30T00:00:00");
  EXPECT_EQ(DataHoraParaISO(EncodeDateTime(987, 12, 31, 23, 59, 59, 0)), "0987-12-31T23:59:59");
  EXPECT_EQ(DataHoraParaISOComSufixo("Z", EncodeDate(2020, 2, 29)), "2020-02-29T00:00:00Z");
}
