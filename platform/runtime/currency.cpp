/*
 * Implements money as a 64-bit count of ten-thousandths, with its arithmetic and its conversion to
 * and from double and text. Sums, products and quotients are formed in 128 bits and range-checked
 * before being stored, so an operator that throws leaves its left operand unchanged. Writing turns
 * the raw count into exact decimal digits for the shared formatters. Reading parses decimal
 * digits, rounds them to four places and rebuilds the raw count without passing through a double.
 */
#include "platform/runtime/currency.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/read_text.h"

#include <limits>

namespace vekt::runtime {
// Every int64 has at most 19 digits: enough for any Currency exactly.
static constexpr int CurrencyPrecision = 19;

static bool FitsInt64(__int128 raw) {
  return raw >= std::numeric_limits<int64_t>::min() && raw <= std::numeric_limits<int64_t>::max();
}

static int64_t Checked(__int128 raw) {
  if (!FitsInt64(raw))
    throw EOverflow();
  return static_cast<int64_t>(raw);
}

// numerator / denominator to the nearest integer, halves to even.
static int64_t RoundedQuotient(__int128 numerator, __int128 denominator) {
  if (denominator == 0)
    throw EZeroDivide();
  // With a positive denominator the tie test below needs no sign cases. Both negations are exact
  // in 128 bits, even for the lowest int64.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  __int128 quotient = numerator / denominator;
  __int128 rest = numerator % denominator; // has the numerator's sign
  __int128 twiceRest = (rest < 0 ? -rest : rest) * 2;
  // Division truncates toward zero, so the correction steps away from zero. Over 10000, 25000 is a
  // tie on quotient 2 and stays 2, while 35000 is a tie on 3 and becomes 4. The direction comes
  // from the rest because the quotient may be 0: -7000 must give -1.
  if (twiceRest > denominator || (twiceRest == denominator && quotient % 2 != 0))
    quotient += rest < 0 ? -1 : 1;
  return Checked(quotient);
}

Currency::Currency(int64_t value) : raw_(Checked(__int128{value} * Scale)) {}

Currency::Currency(double value) {
  if (!TryFloatToCurr(value, *this))
    throw EInvalidOp();
}

Currency Currency::operator-() const {
  // The lowest int64 has no positive counterpart, so it is widened before negation and Checked
  // throws.
  return FromRaw(Checked(-__int128{raw_}));
}

Currency &Currency::operator+=(Currency other) {
  raw_ = Checked(__int128{raw_} + other.raw_);
  return *this;
}

Currency &Currency::operator-=(Currency other) {
  raw_ = Checked(__int128{raw_} - other.raw_);
  return *this;
}

Currency &Currency::operator*=(Currency other) {
  // The product carries the scale twice, so one is divided out: 1.5 * 2.5 is 15000 * 25000 / 10000
  // = 37500, or 3.75.
  raw_ = RoundedQuotient(__int128{raw_} * other.raw_, Scale);
  return *this;
}

Currency &Currency::operator/=(Currency other) {
  // Dividing two raw values cancels the scale, so it is multiplied in first: 1 / 3 is 10000 *
  // 10000 / 30000 = 3333, or 0.3333.
  raw_ = RoundedQuotient(__int128{raw_} * Scale, other.raw_);
  return *this;
}

Currency &Currency::operator*=(int64_t factor) {
  // A plain integer factor carries no scale, so the product is exact and needs only the range
  // check.
  raw_ = Checked(__int128{raw_} * factor);
  return *this;
}

Currency &Currency::operator/=(int64_t divisor) {
  raw_ = RoundedQuotient(raw_, divisor);
  return *this;
}

TFloatRec CurrencyToDecimal(Currency value) {
  // The 4 decimals here and in TryStrToCurr must agree with Scale.
  return ScaledToDecimal(value.Raw(), 4);
}

bool TryFloatToCurr(double value, Currency &result) {
  // The product is a double first, as the platform computes it (0.00015 gives
  // 1.4999999999999998, so 1); then halves go to the even neighbour.
  int64_t raw = 0;
  if (!TryRound(value * Currency::Scale, raw))
    return false;
  result = Currency::FromRaw(raw);
  return true;
}

Currency FloatToCurr(double value) {
  Currency result;
  if (!TryFloatToCurr(value, result))
    RaiseNotValid(FloatToStr(value), "currency value");
  return result;
}

double CurrToFloat(Currency value) {
  return value.ToDouble();
}

std::string CurrToStr(Currency value) {
  return CurrToStr(value, FormatSettings());
}

std::string CurrToStr(Currency value, const TFormatSettings &settings) {
  return CurrToStrF(value, ffGeneral, 0, settings);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const TFormatSettings &settings) {
  return DecimalToText(CurrencyToDecimal(value), format, CurrencyPrecision, digits, settings);
}

std::string FormatCurr(std::string_view format, Currency value) {
  return FormatCurr(format, value, FormatSettings());
}

std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings &settings) {
  return FormatDecimal(format, CurrencyToDecimal(value), CurrencyPrecision, settings);
}

bool TryStrToCurr(std::string_view text, Currency &value) {
  return TryStrToCurr(text, value, FormatSettings());
}

bool TryStrToCurr(std::string_view text, Currency &value, const TFormatSettings &settings) {
  TFloatRec parsed;
  if (!ParseDecimal(text, settings.DecimalSeparator, parsed))
    return false;
  TFloatRec rounded = RoundDecimals(parsed, 4, DecimalRounding::HalfEven);
  // Exponent counts the digits before the decimal point: 12.34 has digits 1234 and Exponent 2, so
  // 6 places and a raw value of 123400.
  int places = rounded.Exponent + 4; // digits of the raw value
  // At most 19 digits keep the loop far inside 128 bits. The exact int64 limit is tested only
  // after the sign is applied, as the negative side reaches one further.
  if (places > CurrencyPrecision)
    return false;
  __int128 raw = 0;
  for (int i = 0; i < places; ++i)
    raw = raw * 10 + (i < static_cast<int>(rounded.Digits.size()) ? rounded.Digits[i] - '0' : 0);
  if (rounded.Negative)
    raw = -raw;
  if (!FitsInt64(raw))
    return false;
  value = Currency::FromRaw(static_cast<int64_t>(raw));
  return true;
}

Currency StrToCurr(std::string_view text) {
  return StrToCurr(text, FormatSettings());
}

Currency StrToCurr(std::string_view text, const TFormatSettings &settings) {
  return ReadOrRaise(TryStrToCurr, text, settings, "currency value");
}

Currency StrToCurrDef(std::string_view text, Currency defaultValue) {
  return StrToCurrDef(text, defaultValue, FormatSettings());
}

Currency StrToCurrDef(std::string_view text, Currency defaultValue,
                      const TFormatSettings &settings) {
  return ReadOrDefault(TryStrToCurr, text, settings, defaultValue);
}
} // namespace vekt::runtime
