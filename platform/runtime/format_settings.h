#pragma once

#include <array>
#include <string>

namespace vekt::runtime {
/// The separators, formats and names that number and date formatting and
/// parsing follow. Defaults are Brazilian; the machine's locale is never read.
/// A call that needs other settings for one call takes a local copy: the
/// process-wide settings are never changed and restored around a call.
struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString;
  std::string TimePMString;
  /// A year of one or two digits read from text lands in the hundred years that
  /// start this many years before the current one (0: the current century).
  int TwoDigitYearCenturyWindow = 50;
  std::string CurrencyString = "R$";
  int CurrencyDecimals = 2;
  /// Where the currency string goes, 0..3: "$1", "1$", "$ 1", "1 $".
  int CurrencyFormat = 2;
  /// The negative form, 0..15: "($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$",
  /// "1$-", "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)".
  int NegCurrFormat = 9;
  std::array<std::string, 12> ShortMonthNames = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                 "jul", "ago", "set", "out", "nov", "dez"};
  std::array<std::string, 12> LongMonthNames = {"janeiro",  "fevereiro", "março",    "abril",
                                                "maio",     "junho",     "julho",    "agosto",
                                                "setembro", "outubro",   "novembro", "dezembro"};
  std::array<std::string, 7> ShortDayNames = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
  std::array<std::string, 7> LongDayNames = {"domingo",      "segunda-feira", "terça-feira",
                                             "quarta-feira", "quinta-feira",  "sexta-feira",
                                             "sábado"};
};

/// The process-wide settings, created with the Brazilian defaults on first use.
TFormatSettings &FormatSettings();

/// Restores the process-wide settings when it goes out of scope (tests).
class FormatSettingsScope {
public:
  FormatSettingsScope() : saved_(FormatSettings()) {}
  ~FormatSettingsScope() { FormatSettings() = saved_; }
  FormatSettingsScope(const FormatSettingsScope &) = delete;
  FormatSettingsScope &operator=(const FormatSettingsScope &) = delete;

private:
  TFormatSettings saved_;
};
} // namespace vekt::runtime
