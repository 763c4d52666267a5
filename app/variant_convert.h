#pragma once

#include "platform/runtime/variant.h"

#include <string>

// Reading the application's XML values (string variants, Null when missing)
// into typed fields. The machine's locale is never read. Every failure raises
// runtime::EVariantTypeCastError "Não é possível converter tipo de variant
// (%s) em tipo (%s)" with the value's type ("Null" or "String") and the target
// ("Integer", "Boolean", "Double", "String").
namespace vekt::app {
/// Blanks around, an optional sign and decimal digits, within 32 bits.
int VariantParaInteiro(const runtime::Variant &value);
/// "True" or "False" in any letter case, or an integer (0 is false).
bool VariantParaBooleano(const runtime::Variant &value);
/// A number with ',' as the decimal separator, failing that with '.'; no
/// thousands separators ("1.234,5" fails).
double VariantParaReal(const runtime::Variant &value);
/// The text itself; only Null fails.
std::string VariantParaTexto(const runtime::Variant &value);
} // namespace vekt::app
