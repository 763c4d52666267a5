/*
 * Converts the layer's OLE values by handing the stored runtime variant each plain conversion. The
 * kind code steps in for byte arrays, decimals and the kinds AsBytes accepts. A moment carries its
 * exact day and microseconds beside the double, so AsMoment does not have to recover them from a
 * rounded number.
 */
#include "db/drivers/ado/ole.h"

#include "platform/runtime/format_settings.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::db::ado {
TAdoVariant TAdoVariant::WideText(const std::string &text) {
  return {vtBstr, runtime::Cp1252ToUtf16(text)};
}

TAdoVariant TAdoVariant::Bytes(std::string bytes) {
  return {vtArray | vtUI1, std::move(bytes)};
}

std::string TAdoVariant::AsString() const {
  return value_.AsString();
}

std::u16string TAdoVariant::AsWideString() const {
  if (IsByteArray())
    return runtime::Cp1252ToUtf16(value_.AsString());
  return value_.AsUnicodeString();
}

bool TAdoVariant::AsBoolean() const {
  return value_.AsBoolean();
}

int32_t TAdoVariant::AsInteger() const {
  return value_.AsInteger();
}

int64_t TAdoVariant::AsInt64() const {
  return value_.AsInt64();
}

double TAdoVariant::AsDouble() const {
  // A decimal keeps its digits as text, written with '.' whatever the
  // process's format settings say.
  if (kind_ == vtDecimal)
  {
    // Works on a copy, so the process's own format settings stay as they are.
    runtime::TFormatSettings settings = runtime::FormatSettings();
    settings.DecimalSeparator = '.';
    return runtime::StrToFloat(value_.AsString(), settings);
  }
  return value_.AsDouble();
}

TAdoVariant TAdoVariant::Moment(const TDbDayTime &moment) {
  // Both forms are kept: AsDateTime and AsDouble read the double, AsMoment the exact pair.
  TAdoVariant value = Date(JoinDateTime(moment, kMicrosecondsPerSecond));
  value.moment_ = moment;
  return value;
}

runtime::TDateTime TAdoVariant::AsDateTime() const {
  return value_.AsDateTime();
}

TDbDayTime TAdoVariant::AsMoment() const {
  // Without an exact pair the double is split, which can be no finer than the double itself.
  return moment_ ? *moment_ : SplitDateTime(AsDateTime(), kMicrosecondsPerSecond);
}

std::string TAdoVariant::AsBytes() const {
  if (IsByteArray() || kind_ == vtBstr || kind_ == vtString)
    return value_.AsString();
  throw runtime::EVariantTypeCastError("Could not convert variant of type (" +
                                       runtime::VarTypeAsText(value_.VarType()) +
                                       ") into type (Array Byte)");
}
} // namespace vekt::db::ado
