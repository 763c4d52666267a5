#pragma once

#include "platform/runtime/decimal.h"
#include "platform/runtime/format_settings.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekt::runtime {
/// Money: a 64-bit integer count of ten-thousandths, exact in sums. Results
/// that need rounding (products, quotients, conversion from double) round to
/// the nearest ten-thousandth with halves to even, as the platform's does.
/// Arithmetic beyond the range raises EOverflow; division by zero EZeroDivide.
class Currency {
public:
  static constexpr int64_t Scale = 10000;

  constexpr Currency() = default;
  Currency(int value) : raw_(int64_t{value} * Scale) {}
  /// \throws EOverflow beyond +-922337203685477.
  Currency(int64_t value);
  /// \p value * 10000 rounded, halves to even. \throws EInvalidOp when
  /// \p value is not finite or out of range.
  explicit Currency(double value);

  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  /// The value times 10,000.
  constexpr int64_t Raw() const { return raw_; }
  /// The nearest double (exact in decimal for values below 2^53 ten-thousandths).
  double ToDouble() const { return static_cast<double>(raw_) / Scale; }
  explicit operator double() const { return ToDouble(); }

  constexpr auto operator<=>(const Currency &) const = default;

  Currency operator-() const;
  Currency &operator+=(Currency other);
  Currency &operator-=(Currency other);
  Currency &operator*=(Currency other);
  Currency &operator/=(Currency other);
  Currency &operator*=(int64_t factor);
  Currency &operator/=(int64_t divisor);

  friend Currency operator+(Currency a, Currency b) { return a += b; }
  friend Currency operator-(Currency a, Currency b) { return a -= b; }
  friend Currency operator*(Currency a, Currency b) { return a *= b; }
  friend Currency operator/(Currency a, Currency b) { return a /= b; }
  friend Currency operator*(Currency a, int64_t b) { return a *= b; }
  friend Currency operator*(int64_t a, Currency b) { return b *= a; }
  friend Currency operator/(Currency a, int64_t b) { return a /= b; }
  friend Currency operator*(Currency a, int b) { return a *= int64_t{b}; }
  friend Currency operator*(int a, Currency b) { return b *= int64_t{a}; }
  friend Currency operator/(Currency a, int b) { return a /= int64_t{b}; }

private:
  int64_t raw_ = 0;
};

/// The exact decimal digits of \p value.
TFloatRec CurrencyToDecimal(Currency value);

/// \p value rounded to four decimals (halves to even); false when it is not
/// finite or out of range.
[[nodiscard]] bool TryFloatToCurr(double value, Currency &result);
/// \throws EConvertError "'%s' is not a valid currency value".
Currency FloatToCurr(double value);
double CurrToFloat(Currency value);

/// General layout, trailing zeros dropped: "1234,5", "0,0001", "-3".
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings &settings);
/// FloatToStrF's layouts with exact digits.
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const TFormatSettings &settings);
/// FormatFloat's masks on the exact value.
std::string FormatCurr(std::string_view format, Currency value);
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings &settings);

/// Reads a number as StrToFloat does, exactly, rounded to four decimals
/// (halves to even). \throws EConvertError "'%s' is not a valid currency value".
Currency StrToCurr(std::string_view text);
Currency StrToCurr(std::string_view text, const TFormatSettings &settings);
[[nodiscard]] bool TryStrToCurr(std::string_view text, Currency &value);
[[nodiscard]] bool TryStrToCurr(std::string_view text, Currency &value,
                                const TFormatSettings &settings);
Currency StrToCurrDef(std::string_view text, Currency defaultValue);
Currency StrToCurrDef(std::string_view text, Currency defaultValue,
                      const TFormatSettings &settings);
} // namespace vekt::runtime
