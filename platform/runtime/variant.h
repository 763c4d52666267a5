#pragma once

#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vekt::runtime {
/// A variant operation that cannot be done.
class EVariantError : public Exception {
public:
  using Exception::Exception;
};

/// "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public EVariantError {
public:
  using EVariantError::EVariantError;
};

/// "Overflow while converting variant of type (%s) into type (%s)".
class EVariantOverflowError : public EVariantError {
public:
  using EVariantError::EVariantError;
};

/// The kind of value a Variant holds, with the platform's codes.
using TVarType = uint16_t;
constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;

/// A value of one of a few kinds, converted on demand as the platform's
/// variants are: empty reads as 0, False or ''; null converts to nothing
/// (VarToStr excepted); True reads as -1; text is read with the process's
/// format settings. An impossible conversion raises EVariantTypeCastError, a
/// number too large for the target EVariantOverflowError.
class Variant {
public:
  Variant() = default; // empty
  Variant(bool value) : value_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Variant(T value)
      : value_(static_cast<int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(Currency value) : value_(value) {}
  Variant(TDateTime value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char *value) : value_(std::string(value ? value : "")) {}
  Variant(char value) : value_(std::string(1, value)) {}

  static Variant Null();

  TVarType VarType() const;
  bool IsEmpty() const { return value_.index() == 0; }
  bool IsNull() const { return value_.index() == 1; }

  std::string AsString() const;
  int AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;

  /// The same kind and the same value (no conversion).
  bool operator==(const Variant &) const = default;

private:
  struct NullValue {
    bool operator==(const NullValue &) const = default;
  };
  int64_t ToInteger(std::string_view target) const;
  [[noreturn]] void CastError(std::string_view target) const;
  [[noreturn]] void OverflowError(std::string_view target) const;

  std::variant<std::monostate, NullValue, bool, int64_t, double, Currency, TDateTime, std::string>
      value_;
};

/// Null and empty variants.
Variant Null();
Variant Unassigned();
TVarType VarType(const Variant &value);
bool VarIsNull(const Variant &value);
bool VarIsEmpty(const Variant &value);
/// The text of the value; '' for null (and empty).
std::string VarToStr(const Variant &value);
/// The text of the value, or \p defaultValue for null.
std::string VarToStrDef(const Variant &value, std::string_view defaultValue);
/// "Empty", "Null", "Boolean", "Int64", "Double", "Currency", "Date", "String".
std::string VarTypeAsText(TVarType type);
} // namespace vekt::runtime
