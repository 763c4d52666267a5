#pragma once

#include "platform/runtime/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>

// Numbers as decimal digits: the common ground of FloatToStr, FormatFloat,
// Format and the money functions. Rounding happens on these digits, never on
// the binary double, so 1.005 rounds to 1.01 as a person expects.
namespace vekt::runtime {
/// How FloatToStrF and its kin lay a number out.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
constexpr TFloatFormat ffGeneral = TFloatFormat::ffGeneral;
constexpr TFloatFormat ffExponent = TFloatFormat::ffExponent;
constexpr TFloatFormat ffFixed = TFloatFormat::ffFixed;
constexpr TFloatFormat ffNumber = TFloatFormat::ffNumber;
constexpr TFloatFormat ffCurrency = TFloatFormat::ffCurrency;

/// A finite number as 0.Digits x 10^Exponent. Digits holds no leading or
/// trailing zeros; zero has no digits, exponent 0 and is never negative.
struct TFloatRec {
  std::string Digits;
  int Exponent = 0;
  bool Negative = false;

  bool IsZero() const { return Digits.empty(); }
};

/// The significant digits a double carries in text: what FloatToStr shows.
constexpr int FloatPrecision = 15;

/// \p value (finite) as its shortest round-trip decimal, rounded half away
/// from zero to \p precision significant digits.
TFloatRec FloatToDecimal(double value, int precision = FloatPrecision);
/// The exact value raw / 10^scale.
TFloatRec ScaledToDecimal(int64_t raw, int scale);
/// The nearest double to \p value.
double DecimalToDouble(const TFloatRec &value);

enum class DecimalRounding { HalfAwayFromZero, HalfEven };
/// \p value with \p count significant digits kept (none or fewer than none
/// give zero or a one at the next place).
TFloatRec RoundDigits(const TFloatRec &value, int count,
                      DecimalRounding rounding = DecimalRounding::HalfAwayFromZero);
/// \p value rounded to \p decimals places after the point (negative: before it).
TFloatRec RoundDecimals(const TFloatRec &value, int decimals,
                        DecimalRounding rounding = DecimalRounding::HalfAwayFromZero);

/// Reads [blanks][sign]digits[separator digits][E[sign]digits][blanks] with at
/// least one digit; blanks are spaces. False for anything else.
[[nodiscard]] bool ParseDecimal(std::string_view text, char decimalSeparator, TFloatRec &value);

/// The layouts of FloatToStrF: \p precision significant digits at most (at
/// least 1), \p digits decimals (fixed kinds) or exponent digits (others).
std::string DecimalToText(const TFloatRec &value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings &settings);
/// The number-mask engine of FormatFloat: '0', '#', '.', ',', quoted text,
/// "E+00"/"E-00" exponents and up to three sections positive;negative;zero.
/// An empty mask gives the general format with \p precision digits.
std::string FormatDecimal(std::string_view format, const TFloatRec &value, int precision,
                          const TFormatSettings &settings);

/// "NAN", "INF" or "-INF" for a value that is not finite, empty otherwise.
std::string NonFiniteText(double value);
} // namespace vekt::runtime
