/*
 * Formats dates as text and reads them back from loosely written text. Reading is a chain:
 * InterpretarDataHora has NormalizarDataHora turn month names into numbers and bring the date to a
 * padded form through NormalizarData, completes short digit-only dates, and hands the result to
 * TextoParaDataHora. That last step drops the zone, matches the separators to the settings it
 * parses with, and leaves the parsing to the runtime. No state is kept between calls. Positions
 * from Pos and Copy count from 1, and Pos gives 0 for not found.
 */
#include "base/date_text.h"

#include "base/months.h"
#include "base/strings.h"
#include "platform/runtime/format.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::base {
using runtime::CharAt;
using runtime::Copy;
using runtime::Pos;
using runtime::TDateTime;

// The settings are a local copy, so fixing the separators here does not touch the process-wide
// ones.
std::string DataHoraParaTexto(std::string_view mask, TDateTime value) {
  runtime::TFormatSettings settings = runtime::FormatSettings();
  settings.DateSeparator = '/';
  settings.TimeSeparator = ':';
  return runtime::FormatDateTime(mask.empty() ? "DD/MM/YYYY hh:nn:ss" : mask, value, settings);
}

// The empty mask is settled here, because DataHoraParaTexto would otherwise apply its own default,
// which includes the time.
std::string DataParaTexto(std::string_view mask, TDateTime value) {
  return DataHoraParaTexto(mask.empty() ? "DD/MM/YYYY" : mask, runtime::DateOf(value));
}

std::string DataHoraCompacta(TDateTime value) {
  return runtime::FormatDateTime("yyyymmddhhnnss", value);
}

TDateTime TextoCompactoParaDataHora(std::string_view text) {
  const std::string compact = runtime::Trim(text);
  const auto part = [&](int index, int count) {
    return runtime::StrToIntDef(Copy(compact, index, count), 0);
  };
  TDateTime value;
  // "20240315" reads its missing time parts as 0 and gives midnight, while "202403" reads day 0,
  // which is no date, and gives 0.
  if (!runtime::TryEncodeDateTime(part(1, 4), part(5, 2), part(7, 2), part(9, 2), part(11, 2),
                                  part(13, 2), 0, value))
    return TDateTime();
  return value;
}

using runtime::IsDigit;

bool EhDesignadorDeFuso(std::string_view text) {
  if (text == "Z" || text == "z")
    return true;
  // The size test comes first so that the six characters indexed after it exist.
  return text.size() == 6 && (text[0] == '+' || text[0] == '-') && IsDigit(text[1]) &&
         IsDigit(text[2]) && text[3] == ':' && IsDigit(text[4]) && IsDigit(text[5]);
}

bool TerminaComFuso(std::string_view text) {
  // On an empty text size() - 1 would wrap round and substr would throw.
  if (text.empty())
    return false;
  return EhDesignadorDeFuso(text.substr(text.size() - 1)) ||
         (text.size() >= 6 && EhDesignadorDeFuso(text.substr(text.size() - 6)));
}

std::string RemoverFusoDoTexto(std::string_view text) {
  std::string trimmed = runtime::Trim(text);
  if (!TerminaComFuso(trimmed))
    return trimmed;
  if (trimmed.back() == 'Z' || trimmed.back() == 'z') {
    trimmed.pop_back();
    return trimmed;
  }
  const std::string offset = trimmed.substr(trimmed.size() - 6);
  return runtime::StringReplace(trimmed, offset, "", runtime::rfReplaceAll);
}

std::string NormalizarSeparadoresDataHora(std::string_view text, char dateSeparator,
                                          char timeSeparator) {
  // The zone has to go first: the '-' of "-03:00" would otherwise become a date separator and the
  // offset would no longer be recognised.
  std::string result = RemoverFusoDoTexto(text);
  for (char &c : result) {
    if (c == '.' || c == '-' || c == '/')
      c = dateSeparator;
    else if (c == ':')
      c = timeSeparator;
  }
  return result;
}

TDateTime TextoParaDataHora(std::string_view text, std::string_view dateMask) {
  if (text.empty() || text == "0")
    return TDateTime();
  runtime::TFormatSettings settings = runtime::FormatSettings();
  if (!dateMask.empty())
    settings.ShortDateFormat = std::string(dateMask);
  // The text gets the separators of the very settings it is parsed with, whatever the process-wide
  // ones are.
  return runtime::StrToDateTime(
      NormalizarSeparadoresDataHora(text, settings.DateSeparator, settings.TimeSeparator),
      settings);
}

std::string NormalizarData(std::string_view text) {
  int slash = Pos("/", text);
  if (slash == 0)
    return std::string(text);
  std::string date(text);
  if (date.size() == 7) { // a month: "yyyy/mm" or "mm/yyyy"
    // "2024/03" becomes "2024/03/01" and "03/2024" becomes "01/03/2024".
    date = slash == 5 ? date + "/01" : "01/" + date;
    slash = Pos("/", date);
  }
  const std::string rest = Copy(date, slash + 1);
  const int next = Pos("/", rest);
  if (slash == 5) {
    const int year = runtime::StrToInt(Copy(date, 1, 4));
    // next is 0 for a year and month alone, as in "2024/3", which gives "2024/03/01".
    const int month = runtime::StrToInt(next ? Copy(rest, 1, next - 1) : rest);
    const int day = next ? runtime::StrToInt(Copy(rest, next + 1)) : 1;
    return runtime::Format("%.4d/%.2d/%.2d", year, month, day);
  }
  // A '/' at 3 follows two day characters, at 2 just one: "5/3/24" gives "05/03/2024".
  const int day = runtime::StrToInt(Copy(date, 1, slash == 3 ? 2 : 1));
  const int month = runtime::StrToInt(Copy(rest, 1, next - 1));
  const std::string yearText = Copy(rest, next + 1);
  int year = runtime::StrToInt(yearText);
  // "0000" is the zero year that marks a date not informed: it must survive
  // for InterpretarDataHora to see it, not become 2000.
  if (year <= 99 && runtime::Trim(yearText) != "0000")
    year += 2000;
  return runtime::Format("%.2d/%.2d/%.4d", day, month, year);
}

std::string TrocarNomesDeMeses(std::string_view text) {
  if (ExtrairDigitos(text) == ExtrairAlfanumericos(text))
    return std::string(text);
  std::string result(text);
  // Both languages end in the same number: FEV and FEB each become "02".
  for (int m = 0; m < 12; ++m) {
    const std::string number = runtime::Format("%.2d", m + 1);
    result = runtime::StringReplace(result, MesesAbreviados[m], number, runtime::rfReplaceAll);
    if (MesesAbreviadosEmIngles[m] != MesesAbreviados[m])
      result =
          runtime::StringReplace(result, MesesAbreviadosEmIngles[m], number, runtime::rfReplaceAll);
  }
  return result;
}

std::string NormalizarDataHora(std::string_view text) {
  // The order matters. Upper case lets the month names match, and they must be gone before 'Z' is
  // removed and 'T' is looked for, since DEZ, SET and OUT contain those letters.
  std::string s = TrocarNomesDeMeses(runtime::UpperCase(runtime::Trim(text)));
  s.erase(std::remove(s.begin(), s.end(), 'Z'), s.end());
  int split = Pos("T", s);
  if (split == 0)
    split = Pos(" ", s);
  std::string date = Copy(split ? Copy(s, 1, split - 1) : s, 1, 10);
  std::replace(date.begin(), date.end(), '-', '/');
  date = NormalizarData(date);
  std::string time, zone;
  if (split) {
    const std::string rest = Copy(s, split + 1);
    int zoneStart = Pos("-", rest);
    if (zoneStart == 0)
      zoneStart = Pos("+", rest);
    if (zoneStart == 0)
      zoneStart = Pos(" ", rest);
    // For "2024-03-15T10:20:30.123-03:00" the rest splits at position 13 into time "10:20:30.123"
    // and zone "-03:00".
    time = zoneStart ? Copy(rest, 1, zoneStart - 1) : rest;
    zone = zoneStart ? Copy(rest, zoneStart) : "";
    // The zone is already cut off, so shortening the time here cannot lose it.
    if (const int fraction = Pos(".", time))
      time.resize(fraction - 1);
  }
  return runtime::Trim(date + ' ' + time + zone);
}

TDateTime InterpretarDataHora(std::string_view text, std::string_view dateMask) {
  std::string s = NormalizarDataHora(text);
  if (s.empty())
    return TDateTime();
  // Bare digits pass through NormalizarData unchanged for want of a '/', so they get their
  // separators here: "202403" becomes "2024/03/01".
  switch (s.size()) {
  case 6: // yyyymm
    s = Copy(s, 1, 4) + '/' + Copy(s, 5, 2) + "/01";
    break;
  case 7:
    s = CharAt(s, 3) == '/' ? "01/" + s : s + "/01";
    break;
  case 8: // yyyymmdd
    s = Copy(s, 1, 4) + '/' + Copy(s, 5, 2) + '/' + Copy(s, 7, 2);
    break;
  }
  // Tested after the switch so that "00000000", by now "0000/00/00", counts as a date not informed
  // instead of reaching the parser.
  if (Pos("0000/", s) || Pos("/0000", s))
    return TDateTime();
  return TextoParaDataHora(s, dateMask.empty() ? "YYYY/MM/DD" : dateMask);
}
} // namespace vekt::base
