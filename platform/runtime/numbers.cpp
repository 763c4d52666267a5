#include "platform/runtime/numbers.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/read_text.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>

namespace vekt::runtime {
std::string FloatToStr(double value) {
  return FloatToStr(value, FormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings &settings) {
  return FloatToStrF(value, ffGeneral, FloatPrecision, 0, settings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings &settings) {
  if (!std::isfinite(value))
    return NonFiniteText(value);
  precision = std::clamp(precision, 1, FloatPrecision);
  return DecimalToText(FloatToDecimal(value), format, precision, digits, settings);
}

std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, FormatSettings());
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings &settings) {
  if (!std::isfinite(value))
    return NonFiniteText(value);
  return FormatDecimal(format, FloatToDecimal(value), FloatPrecision, settings);
}

bool TryStrToFloat(std::string_view text, double &value) {
  return TryStrToFloat(text, value, FormatSettings());
}

// [-]digits[separator digits] of at most 15 digits: the digits as a whole
// number are exact in a double, and so is the power of ten, so their
// quotient is already the nearest double to the text. False for any other
// shape, which the general reading takes.
static bool TryShortDecimal(std::string_view text, char separator, double &value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int kMaxDigits = 15;
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative)
    ++i;
  int64_t digits = 0;
  int count = 0, decimals = 0;
  bool inFraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++count > kMaxDigits)
        return false;
      digits = digits * 10 + (c - '0');
      decimals += inFraction;
    } else if (c == separator && !inFraction && count > 0 && i + 1 < text.size()) {
      inFraction = true;
    } else {
      return false;
    }
  }
  if (count == 0)
    return false;
  // A zero reads as +0, whatever its sign.
  const double magnitude = static_cast<double>(digits) / kPowersOfTen[decimals];
  value = negative && digits != 0 ? -magnitude : magnitude;
  return true;
}

bool TryStrToFloat(std::string_view text, double &value, const TFormatSettings &settings) {
  if (TryShortDecimal(text, settings.DecimalSeparator, value))
    return true;
  TFloatRec parsed;
  if (!ParseDecimal(text, settings.DecimalSeparator, parsed))
    return false;
  double result = DecimalToDouble(parsed);
  if (!std::isfinite(result))
    return false;
  value = result;
  return true;
}

double StrToFloat(std::string_view text) {
  return StrToFloat(text, FormatSettings());
}

double StrToFloat(std::string_view text, const TFormatSettings &settings) {
  return ReadOrRaise(TryStrToFloat, text, settings, "floating point value");
}

double StrToFloatDef(std::string_view text, double defaultValue) {
  return StrToFloatDef(text, defaultValue, FormatSettings());
}

double StrToFloatDef(std::string_view text, double defaultValue, const TFormatSettings &settings) {
  return ReadOrDefault(TryStrToFloat, text, settings, defaultValue);
}

// [sign]digits of at most nine digits, which fit every width: what database
// cells and date parts hold, read without the general checks. False for any
// other text.
static bool TryShortInteger(std::string_view text, int64_t &value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t first = !text.empty() && (negative || text[0] == '+') ? 1 : 0;
  if (first == text.size() || text.size() - first > 9)
    return false;
  int64_t magnitude = 0;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Decimal values must fit the signed type; hexadecimal ones may use every
// bit of it (\p bits wide) and are read as two's complement.
static bool ParseInteger(std::string_view text, int bits, int64_t &value) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos)
    return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-')
    negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const uint64_t signedMax = (uint64_t{1} << (bits - 1)) - 1;
  const uint64_t limit =
      base == 16 ? (bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1) : signedMax + negative;
  if (i == text.size())
    return false;
  // magnitude * base + digit <= limit, without a division per digit.
  const uint64_t cutoff = limit / base;
  const uint64_t lastDigit = limit % base;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || digit >= base ||
        (magnitude >= cutoff && (magnitude > cutoff || static_cast<uint64_t>(digit) > lastDigit)))
      return false;
    magnitude = magnitude * base + digit;
  }
  // Sign-extend a hexadecimal value that filled the narrower type.
  if (base == 16 && bits < 64 && magnitude > signedMax)
    magnitude |= ~((uint64_t{1} << bits) - 1);
  if (negative)
    magnitude = 0 - magnitude;
  value = static_cast<int64_t>(magnitude);
  return true;
}

bool TryStrToInt(std::string_view text, int &value) {
  int64_t parsed = 0;
  if (!TryShortInteger(text, parsed) && !ParseInteger(text, 32, parsed))
    return false;
  value = static_cast<int>(parsed);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t &value) {
  return TryShortInteger(text, value) || ParseInteger(text, 64, value);
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value))
    RaiseNotInteger(text);
  return value;
}

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value))
    RaiseNotInteger(text);
  return value;
}

int StrToIntDef(std::string_view text, int defaultValue) {
  int value = 0;
  return TryStrToInt(text, value) ? value : defaultValue;
}

int64_t StrToInt64Def(std::string_view text, int64_t defaultValue) {
  int64_t value = 0;
  return TryStrToInt64(text, value) ? value : defaultValue;
}

bool TryRound(double value, int64_t &result) {
  constexpr double limit = 9223372036854775808.0; // 2^63
  if (!(value >= -limit && value < limit))
    return false; // not a number, or out of range
  // Doubles this close to the limit are whole numbers: rounding cannot cross it.
  double whole = std::floor(value);
  double rest = value - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2) != 0))
    whole += 1;
  result = static_cast<int64_t>(whole);
  return true;
}

int64_t Round(double value) {
  int64_t result = 0;
  if (!TryRound(value, result))
    throw EInvalidOp();
  return result;
}

static double RoundOnDigits(double value, int digit, DecimalRounding rounding) {
  if (!std::isfinite(value))
    return value;
  // No double has digits beyond these places: clamping changes no result.
  digit = std::clamp(digit, -400, 400);
  return DecimalToDouble(RoundDecimals(FloatToDecimal(value), -digit, rounding));
}

double RoundTo(double value, int digit) {
  return RoundOnDigits(value, digit, DecimalRounding::HalfEven);
}

double SimpleRoundTo(double value, int digit) {
  return RoundOnDigits(value, digit, DecimalRounding::HalfAwayFromZero);
}
} // namespace vekt::runtime
