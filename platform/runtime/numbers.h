#pragma once

#include "platform/runtime/decimal.h"
#include "platform/runtime/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>

// Numbers to text and back, never through the machine's locale. Functions
// that use separators read FormatSettings() unless given settings of their own.
namespace vekt::runtime {
/// General layout with 15 significant digits: "1234,5", "0,0001", "1E20",
/// "1E-5", "-1,5E-7"; "NAN", "INF" and "-INF" for values that are not finite.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings &settings);

/// \p value laid out as \p format says: \p precision significant digits (1 to
/// 15), \p digits decimals for ffFixed/ffNumber/ffCurrency, minimum exponent
/// digits (0 to 4) for ffGeneral/ffExponent. Halves round away from zero.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings &settings);

/// \p value through a number mask: '0' always shows a digit, '#' only a
/// significant one, the first '.' places the decimal separator, a ',' turns on
/// thousands grouping, 'E+0'/'E-0' give scientific form, '...' and "..." are
/// copied; "positive;negative;zero" sections. The value is rounded half away
/// from zero on its decimal digits (the 15 FloatToStr shows): "0.00" gives
/// 1,01 for 1.005. A value that rounds to zero takes the zero section and no
/// sign. An empty mask gives FloatToStr.
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings &settings);

/// Reads [spaces][sign]digits[separator digits][E[sign]digits][spaces] with the
/// settings' decimal separator and no thousands separators; a value beyond
/// the range of a double is not valid, one too small reads as 0.
/// \throws EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings &settings);
[[nodiscard]] bool TryStrToFloat(std::string_view text, double &value);
[[nodiscard]] bool TryStrToFloat(std::string_view text, double &value,
                                 const TFormatSettings &settings);
double StrToFloatDef(std::string_view text, double defaultValue);
double StrToFloatDef(std::string_view text, double defaultValue, const TFormatSettings &settings);

/// Reads [spaces][sign]digits, or hexadecimal after "$", "0x" or "x" (which
/// may fill every bit: "$FFFFFFFF" is -1 for StrToInt). Decimal values out of
/// range are not valid.
/// \throws EConvertError "'%s' não é um valor inteiro válido".
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
[[nodiscard]] bool TryStrToInt(std::string_view text, int &value);
[[nodiscard]] bool TryStrToInt64(std::string_view text, int64_t &value);
int StrToIntDef(std::string_view text, int defaultValue);
int64_t StrToInt64Def(std::string_view text, int64_t defaultValue);

/// \p value rounded to the nearest integer, halves to the even one (2.5 gives
/// 2, 3.5 gives 4), as the platform's Round; false when it is not finite or
/// does not fit 64 bits.
[[nodiscard]] bool TryRound(double value, int64_t &result);
/// \throws EInvalidOp where TryRound answers false.
int64_t Round(double value);

/// \p value rounded to the power of ten \p digit (-2: hundredths, 3:
/// thousands) on its decimal digits; halves go to the even neighbour.
double RoundTo(double value, int digit);
/// Like RoundTo, halves away from zero: SimpleRoundTo(2.675) is 2.68.
double SimpleRoundTo(double value, int digit = -2);
} // namespace vekt::runtime
