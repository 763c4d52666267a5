/*
 * Turns numbers into text and text into numbers around the process-wide separators of
 * runtime::FormatSettings(). The parsers first rewrite their input so that its one separator is
 * the process-wide decimal one, because StrToFloat reads by that setting. FloatParaTexto goes the
 * other way: it formats with those settings and then swaps characters, while
 * FormatarFloatBrasileiro formats with settings of its own.
 */
#include "base/numbers.h"

#include "base/strings.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::base {
int PosicaoAPartirDe(std::string_view sub, std::string_view text, int start) {
  return runtime::PosEx(sub, text, start);
}

std::string NumeroComZeros(int64_t value, int n) {
  return InteiroComZeros(value, n);
}

double TextoParaFloat(std::string_view text) {
  const char decimal = runtime::FormatSettings().DecimalSeparator;
  std::string number = runtime::Trim(text);
  std::replace_if(
      number.begin(), number.end(), [](char c) { return c == '.' || c == ','; }, decimal);
  // Only the last separator is the decimal one; the others grouped thousands.
  const size_t last = number.rfind(decimal);
  // A single separator is taken as the decimal one even where it was meant as grouping: "1.234"
  // reads as 1.234, and "1.234.567" as 1234.567.
  if (last != std::string::npos)
    number.erase(std::remove(number.begin(), number.begin() + last, decimal),
                 number.begin() + last);
  return runtime::StrToFloat(number);
}

double TextoParaFloatPadrao(std::string_view text, double defaultValue) {
  if (text.empty())
    return defaultValue;
  try {
    return TextoParaFloat(text);
  } catch (const runtime::EConvertError &) {
    return defaultValue;
  }
}

double TextoInteiroParaFloat(std::string_view text, int16_t decimals) {
  std::string number(text);
  // A negative count is taken as 0, since the insert position below would otherwise lie past the
  // end of the text.
  const int places = std::max<int>(decimals, 0);
  // Short texts get zeros so that the position exists: "5" with 2 places becomes "05", then ".05".
  if (static_cast<int>(number.size()) < places)
    number.insert(0, places - number.size(), '0');
  number.insert(number.size() - places, 1, runtime::FormatSettings().DecimalSeparator);
  return runtime::StrToFloat(number);
}

std::string FloatParaTexto(double value, char decimalChar, std::string_view mask) {
  const runtime::TFormatSettings &settings = runtime::FormatSettings();
  std::string text = mask.empty() ? runtime::FloatToStr(value) : runtime::FormatFloat(mask, value);
  // Grouping goes before the decimal swap. With '.' as decimal, ',' as thousands and ','
  // requested, "1,234.50" becomes "1234.50" and then "1234,50"; in the reverse order the new
  // decimal comma would be erased too.
  if (settings.ThousandSeparator != settings.DecimalSeparator)
    text.erase(std::remove(text.begin(), text.end(), settings.ThousandSeparator), text.end());
  if (settings.DecimalSeparator != decimalChar)
    std::replace(text.begin(), text.end(), settings.DecimalSeparator, decimalChar);
  return text;
}

std::string FormatarFloatBrasileiro(double value, std::string_view mask) {
  // A copy, so the process-wide settings stay as they are. In the mask ',' only asks for grouping
  // and '.' marks the decimal place; the characters written come from here: 1234.5 gives
  // "1.234,50".
  runtime::TFormatSettings brazilian = runtime::FormatSettings();
  brazilian.DecimalSeparator = ',';
  brazilian.ThousandSeparator = '.';
  return runtime::FormatFloat(mask.empty() ? ",0.00" : mask, value, brazilian);
}

std::string MascaraDecimal(int16_t decimals, bool thousands) {
  // Without decimals the grouping request is dropped too: (0, true) gives "0".
  if (decimals < 1)
    return "0";
  return (thousands ? ",0." : "0.") + std::string(decimals, '0');
}

bool EhVazio(std::string_view text) {
  return text.empty();
}

bool NaoEhVazio(std::string_view text) {
  return !text.empty();
}

bool EhZero(int64_t value) {
  return value == 0;
}

bool NaoEhZero(int64_t value) {
  return value != 0;
}
} // namespace vekt::base
