#pragma once

#include "db/core/utilities.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <optional>
#include <string>

// The OLE values and errors of the ADO layer: a variant that keeps the OLE
// kind code it was made with, converting through the runtime's variant.
namespace vekt::db::ado {
/// A creation that failed (no environment, no handle), with its code.
class EAdoSysError : public runtime::Exception {
public:
  EAdoSysError(int errorCode, std::string message)
      : runtime::Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

private:
  int errorCode_;
};

/// A method that failed; the message is the driver's diagnostic.
class EAdoError : public runtime::Exception {
public:
  using runtime::Exception::Exception;
  /// With the diagnostic's native code: the server's own, for most drivers.
  EAdoError(std::string message, int nativeError)
      : runtime::Exception(std::move(message)), nativeError_(nativeError) {}
  /// 0 when the failure has no diagnostic of the driver's.
  int NativeError() const { return nativeError_; }

private:
  int nativeError_ = 0;
};

/// OLE variant kinds (the low twelve bits) and flags.
using TAdoVarType = uint16_t;
constexpr TAdoVarType vtEmpty = 0;
constexpr TAdoVarType vtNull = 1;
constexpr TAdoVarType vtI2 = 2;
constexpr TAdoVarType vtI4 = 3;
constexpr TAdoVarType vtR4 = 4;
constexpr TAdoVarType vtR8 = 5;
constexpr TAdoVarType vtCy = 6;
constexpr TAdoVarType vtDate = 7;
constexpr TAdoVarType vtBstr = 8;
constexpr TAdoVarType vtBool = 11;
constexpr TAdoVarType vtDecimal = 14;
constexpr TAdoVarType vtI1 = 16;
constexpr TAdoVarType vtUI1 = 17;
constexpr TAdoVarType vtUI2 = 18;
constexpr TAdoVarType vtUI4 = 19;
constexpr TAdoVarType vtI8 = 20;
constexpr TAdoVarType vtUI8 = 21;
constexpr TAdoVarType vtString = 256; // the program's 8-bit text
constexpr TAdoVarType vtArray = 0x2000;
constexpr TAdoVarType vtByRef = 0x4000;

/// An OLE value: its kind code, and the value, which converts as the
/// runtime's variants do (an OLE date is a TDateTime, wide text converts
/// through Windows-1252, a decimal is its exact digits). A byte array
/// (vtArray | vtUI1) holds its bytes and converts to text as those bytes.
class TAdoVariant {
public:
  TAdoVariant() = default; // empty
  TAdoVariant(TAdoVarType kind, runtime::Variant value) : kind_(kind), value_(std::move(value)) {}

  static TAdoVariant Null() { return {vtNull, runtime::Null()}; }
  static TAdoVariant Boolean(bool value) { return {vtBool, value}; }
  static TAdoVariant Integer(int32_t value) { return {vtI4, value}; }
  static TAdoVariant Int64(int64_t value) { return {vtI8, value}; }
  /// An unsigned 64-bit integer (kind 21), held as its digits: the
  /// runtime's variants have no such kind, and its upper half is no int64.
  static TAdoVariant UInt64(uint64_t value) { return {vtUI8, std::to_string(value)}; }
  static TAdoVariant Double(double value) { return {vtR8, value}; }
  static TAdoVariant Date(runtime::TDateTime value) { return {vtDate, value}; }
  /// A date exact to the microsecond at any date (a double's days carry
  /// microseconds only until 2079): \p moment, its day and the microseconds
  /// of its day. Its double is the nearest.
  static TAdoVariant Moment(const TDbDayTime &moment);
  /// Wide text (kind 8) of Windows-1252 text.
  static TAdoVariant WideText(const std::string &text);
  static TAdoVariant WideText(std::u16string text) { return {vtBstr, std::move(text)}; }
  static TAdoVariant AnsiText(std::string text) { return {vtString, std::move(text)}; }
  static TAdoVariant Bytes(std::string bytes);

  TAdoVarType Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == vtEmpty; }
  bool IsNull() const { return kind_ == vtNull; }
  bool IsByteArray() const { return kind_ == (vtArray | vtUI1); }

  /// \throws runtime::EVariantError when the value does not convert.
  std::string AsString() const;
  std::u16string AsWideString() const;
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  runtime::TDateTime AsDateTime() const;
  /// A date's day and the microseconds of its day: exact for a Moment,
  /// else its double's to the microsecond.
  TDbDayTime AsMoment() const;
  /// The bytes of a byte array. \throws runtime::EVariantTypeCastError for
  /// any other kind but text, whose bytes it answers.
  std::string AsBytes() const;
  const runtime::Variant &Value() const { return value_; }

private:
  TAdoVarType kind_ = vtEmpty;
  runtime::Variant value_;
  /// A Moment's exact value.
  std::optional<TDbDayTime> moment_;
};
} // namespace vekt::db::ado
