#include "base/summer_time.h"

#include <algorithm>
#include <array>

namespace vekt::base {
using runtime::EncodeDate;
using runtime::TDateTime;

static bool KeepsSummerTime(std::string_view uf) {
  static constexpr std::array<std::string_view, 11> States = {"MT", "MS", "GO", "MG", "ES", "RJ",
                                                              "SP", "PR", "SC", "RS", "DF"};
  return std::find(States.begin(), States.end(), uf) != States.end();
}

bool EmHorarioDeVerao(std::string_view uf, TDateTime value) {
  if (!KeepsSummerTime(uf))
    return false;
  int year, month, day;
  runtime::DecodeDate(value, year, month, day);
  // A season starts in October or November and ends in February.
  const int startYear = month < 10 ? year - 1 : year;
  if (startYear < 1)
    return false; // before the calendar (or not a date): nothing to encode
  const TDateTime start = InicioHorarioDeVerao(startYear);
  const TDateTime end = FimHorarioDeVerao(startYear + 1);
  // An end of 0 lies before every real date, so a season without an end
  // (from 2019 on) holds nothing.
  return start <= value && value <= end;
}

TDateTime InicioHorarioDeVerao(int year) {
  if (year < 2018)
    return TerceiroDomingoDoMes(year, 10);
  if (year == 2018)
    return PrimeiroDomingoDoMes(year, 11);
  return TDateTime();
}

TDateTime FimHorarioDeVerao(int year) {
  if (year >= 2020)
    return TDateTime();
  const TDateTime end = TerceiroDomingoDoMes(year, 2);
  // Clocks did not change in the middle of Carnival.
  return end == TercaDeCarnaval(year) - 2 ? end + 7 : end;
}

TDateTime PrimeiroDomingoDoMes(int year, int month) {
  const TDateTime first = EncodeDate(year, month, 1);
  return first + (8 - runtime::DayOfWeek(first)) % 7; // DayOfWeek: 1 is Sunday
}

TDateTime TerceiroDomingoDoMes(int year, int month) {
  return PrimeiroDomingoDoMes(year, month) + 14;
}

TDateTime TercaDeCarnaval(int year) {
  return DomingoDePascoa(year) - 47;
}

TDateTime DomingoDePascoa(int year) {
  const int a = (19 * (year % 19) + 24) % 30;
  const int b = (2 * (year % 4) + 4 * (year % 7) + 6 * a + 5) % 7;
  // The short rule alone moves Easter a week late in 1954, 1981, 2049 and
  // 2076; the full rule caps it at 19 April, or 18 April in these cases.
  if (a == 29 && b == 6)
    return EncodeDate(year, 4, 19);
  if (a == 28 && b == 6 && year % 19 > 10)
    return EncodeDate(year, 4, 18);
  return a + b < 10 ? EncodeDate(year, 3, 22 + a + b) : EncodeDate(year, 4, a + b - 9);
}
} // namespace vekt::base
