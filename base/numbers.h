#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Numbers to text and back as the fiscal documents write them. The functions
// read the process-wide separators (runtime FormatSettings()), which the
// application sets to '.' for the decimal separator at start.
namespace vekt::base {
/// Position of the first \p sub in \p text at or after \p start; 0 when none.
int PosicaoAPartirDe(std::string_view sub, std::string_view text, int start = 1);
/// The same as InteiroComZeros (strings.h): the decimal text of \p value with
/// zeros in front up to \p n characters.
std::string NumeroComZeros(int64_t value, int n);

/// Reads a number written with either '.' or ',' as decimal separator: the
/// last of them is the decimal separator and the others are dropped, so
/// "1.234.567,89" and "1,234.56" read as grouped thousands.
/// \throws runtime::EConvertError when what is left is not a number.
double TextoParaFloat(std::string_view text);
/// TextoParaFloat, or \p defaultValue for an empty text or one that is not a number.
double TextoParaFloatPadrao(std::string_view text, double defaultValue);
/// A digit text with \p decimals implied decimal places: "12345" with 2 is 123.45.
/// \throws runtime::EConvertError when the text is not a number.
double TextoInteiroParaFloat(std::string_view text, int16_t decimals);

/// \p value by the number \p mask (FloatToStr's general form when empty),
/// without thousands separators and with \p decimalChar as decimal
/// separator. When the process-wide decimal and thousands separators are the
/// same character, grouping characters cannot be told from the decimal one
/// and also become \p decimalChar: pass masks without grouping.
std::string FloatParaTexto(double value, char decimalChar = '.', std::string_view mask = "");
/// \p value by \p mask (",0.00" when empty) with ',' as decimal and '.' as
/// thousands separator, whatever the process-wide settings are.
std::string FormatarFloatBrasileiro(double value, std::string_view mask = "");
/// The mask of \p decimals decimal places: "0" below 1; otherwise "0." and
/// the zeros, after a ',' (grouping) when \p thousands is set: (2, true) gives ",0.00".
std::string MascaraDecimal(int16_t decimals, bool thousands);

/// Whether the text is empty; no trimming.
bool EhVazio(std::string_view text);
bool NaoEhVazio(std::string_view text);
bool EhZero(int64_t value);
bool NaoEhZero(int64_t value);
} // namespace vekt::base
