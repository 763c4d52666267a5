/*
 * Converts a variant holding Null or a string into an integer, boolean, double or text. Each
 * converter refuses Null before it reads the text, and every refusal goes through RaiseCastError,
 * so the messages have one form. Integers and booleans share TryDecimalInteger, which reports
 * failure by its result and leaves the raising to its caller, who knows the target type.
 */
#include "app/variant_convert.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace vekt::app {
[[noreturn]] static void RaiseCastError(const runtime::Variant &value, const char *target) {
  // Anything that is not Null is reported as "String", whatever type the variant holds.
  const char *source = value.IsNull() ? "Null" : "String";
  throw runtime::EVariantTypeCastError(std::string("Não é possível converter tipo de variant (") +
                                       source + ") em tipo (" + target + ")");
}

// [blanks][sign]digits[blanks], within 32 bits; hexadecimal and the like are not
// decimal integers.
static bool TryDecimalInteger(std::string_view text, int &result) {
  const std::string trimmed = runtime::Trim(text);
  std::string_view digits = trimmed;
  const bool negative = digits.starts_with('-');
  // Only one sign is taken off. In "+-5" the "-" remains and fails the digit test, which must come
  // before from_chars because that would accept a minus.
  if (negative || digits.starts_with('+'))
    digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  // Read in 64 bits so that 2147483648 still fits before its sign is applied: "-2147483648" is
  // accepted, "2147483648" is not. Longer numbers fail in from_chars.
  int64_t magnitude = 0;
  const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || at != digits.data() + digits.size())
    return false;
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX)
    return false;
  result = static_cast<int>(signedValue);
  return true;
}

int VariantParaInteiro(const runtime::Variant &value) {
  int result = 0;
  if (value.IsNull() || !TryDecimalInteger(value.AsString(), result))
    RaiseCastError(value, "Integer");
  return result;
}

bool VariantParaBooleano(const runtime::Variant &value) {
  if (value.IsNull())
    RaiseCastError(value, "Boolean");
  const std::string text = runtime::UpperCase(runtime::Trim(value.AsString()));
  if (text == "TRUE")
    return true;
  if (text == "FALSE")
    return false;
  // Any nonzero integer is true, "-1" and "2" included; an empty text or "1.0" raises the error.
  int number = 0;
  if (!TryDecimalInteger(text, number))
    RaiseCastError(value, "Boolean");
  return number != 0;
}

double VariantParaReal(const runtime::Variant &value) {
  if (value.IsNull())
    RaiseCastError(value, "Double");
  runtime::TFormatSettings settings;
  settings.DecimalSeparator = ',';
  settings.ThousandSeparator = '.';
  double result = 0;
  const std::string text = value.AsString();
  // The comma reading comes first, so "1,5" gives 1.5 here. "1.234" fails here, as thousands
  // separators are not accepted, and the second reading takes it as 1.234.
  if (runtime::TryStrToFloat(text, result, settings))
    return result;
  settings.DecimalSeparator = '.';
  settings.ThousandSeparator = ',';
  if (runtime::TryStrToFloat(text, result, settings))
    return result;
  RaiseCastError(value, "Double");
}

std::string VariantParaTexto(const runtime::Variant &value) {
  if (value.IsNull())
    RaiseCastError(value, "String");
  return value.AsString();
}
} // namespace vekt::app
