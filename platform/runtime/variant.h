#pragma once

#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008; // UTF-16 text
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C; // the element type of a mixed array
constexpr TVarType varUnknown = 0x000D; // a shared reference to an object
constexpr TVarType varByte = 0x0011;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;
constexpr TVarType varTypeMask = 0x0FFF;
/// Added to the element type of an array.
constexpr TVarType varArray = 0x2000;

/// A value of one of a few kinds, converted on demand as the platform's
/// variants are: empty reads as 0, False or ''; null converts to nothing
/// (VarToStr excepted); True reads as -1; text is read with the process's
/// format settings. An impossible conversion raises EVariantTypeCastError, a
/// number too large for the target EVariantOverflowError. UTF-16 text converts
/// as its Windows-1252 form; a reference or an array converts to nothing else.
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
  Variant(std::u16string value) : value_(std::move(value)) {}

  static Variant Null();
  /// A shared reference to an object the runtime does not know (varUnknown);
  /// its owner casts it back with std::static_pointer_cast to the type it gave.
  static Variant Reference(std::shared_ptr<void> object);
  /// A one-dimensional array with bounds \p lowBound .. lowBound + size - 1
  /// whose elements are of \p elementType (not checked: the caller fills them).
  static Variant Array(TVarType elementType, int lowBound, std::vector<Variant> items);

  TVarType VarType() const;
  bool IsEmpty() const { return value_.index() == 0; }
  bool IsNull() const { return value_.index() == 1; }
  bool IsArray() const { return std::holds_alternative<ArrayValue>(value_); }

  std::string AsString() const;
  int AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::u16string AsUnicodeString() const;
  /// The object of a reference; null for an empty variant.
  std::shared_ptr<void> AsReference() const;

  /// Bounds and elements of an array; an array of no elements has a high
  /// bound one below its low bound. \throws EVariantError for other values,
  /// "Variant or safe array index out of bounds" for an index outside them.
  int ArrayLowBound() const;
  int ArrayHighBound() const;
  const Variant &ArrayItem(int index) const;

  /// The same kind and the same value (no conversion).
  bool operator==(const Variant &) const = default;

private:
  struct NullValue {
    bool operator==(const NullValue &) const = default;
  };
  struct ReferenceValue {
    std::shared_ptr<void> object;
    bool operator==(const ReferenceValue &) const = default; // the same object
  };
  struct ArrayData;
  struct ArrayValue {
    std::shared_ptr<const ArrayData> data; // never changed once made
    bool operator==(const ArrayValue &other) const; // bounds and elements
  };
  const ArrayData &Elements() const;
  /// Raises the cast error for the kinds that convert to nothing.
  void CheckConvertible(std::string_view target) const;
  int64_t ToInteger(std::string_view target) const;
  [[noreturn]] void CastError(std::string_view target) const;
  [[noreturn]] void OverflowError(std::string_view target) const;

  std::variant<std::monostate, NullValue, bool, int64_t, double, Currency, TDateTime, std::string,
               std::u16string, ReferenceValue, ArrayValue>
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
/// "Empty", "Null", "Boolean", "Int64", "Double", "Currency", "Date", "String",
/// "OleStr", "Unknown", "Byte", "Integer"; arrays as "Array " and the element's.
std::string VarTypeAsText(TVarType type);
} // namespace vekt::runtime
