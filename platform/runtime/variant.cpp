/*
 * Implements a value that holds one of several kinds and converts itself when read. Each
 * conversion first refuses the kinds that convert to nothing, then returns a stored value of the
 * target kind directly or works from the kind it finds, with AsDouble as the common route for the
 * remaining ones. UTF-16 text is narrowed to a temporary variant that repeats the same conversion.
 * Failures end in CastError or OverflowError, which build the message from the current kind and
 * the target name. Arrays are shared, immutable blocks reached through Elements, and the free
 * functions at the end are thin wrappers that treat null more leniently.
 */
#include "platform/runtime/variant.h"

#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <limits>

namespace vekt::runtime {
// Defined here because it holds Variants, a type still incomplete where the header declares it. It
// is held through a pointer to const, so copies of an array variant share one block and none can
// alter another's elements.
struct Variant::ArrayData {
  TVarType elementType;
  int lowBound;
  std::vector<Variant> items;
};

// Compares the contents, where a defaulted comparison would compare the pointers and tell apart
// two equal arrays built separately. Elements compare as variants, so the integer 1 and the double
// 1.0 differ.
bool Variant::ArrayValue::operator==(const ArrayValue &other) const {
  return data->elementType == other.data->elementType &&
         data->lowBound == other.data->lowBound && data->items == other.data->items;
}

Variant Variant::Null() {
  Variant v;
  v.value_ = NullValue{};
  return v;
}

Variant Variant::Reference(std::shared_ptr<void> object) {
  Variant v;
  v.value_ = ReferenceValue{std::move(object)};
  return v;
}

Variant Variant::Array(TVarType elementType, int lowBound, std::vector<Variant> items) {
  Variant v;
  v.value_ = ArrayValue{
      std::make_shared<const ArrayData>(ArrayData{elementType, lowBound, std::move(items)})};
  return v;
}

TVarType Variant::VarType() const {
  // Indexed by value_.index(), so the entries must stay in the order of the alternatives of
  // value_. Arrays are the last alternative, have no entry here and must be answered before the
  // lookup.
  static constexpr TVarType types[] = {varEmpty,  varNull, varBoolean, varInt64,
                                       varDouble, varCurrency, varDate, varString,
                                       varOleStr, varUnknown};
  if (auto *array = std::get_if<ArrayValue>(&value_))
    return varArray | array->data->elementType;
  return types[value_.index()];
}

// Every array accessor comes through here, so each raises the same error for a value that is not
// an array. The reference stays valid only while some variant still shares the block.
const Variant::ArrayData &Variant::Elements() const {
  auto *array = std::get_if<ArrayValue>(&value_);
  if (!array)
    throw EVariantError("Variant is not an array");
  return *array->data;
}

int Variant::ArrayLowBound() const {
  return Elements().lowBound;
}

int Variant::ArrayHighBound() const {
  const ArrayData &data = Elements();
  // With a low bound of 1, three items give 3 and no items give 0, so a loop from low to high
  // bound does not run for an empty array.
  return data.lowBound + static_cast<int>(data.items.size()) - 1;
}

const Variant &Variant::ArrayItem(int index) const {
  const ArrayData &data = Elements();
  // Subtracted in 64 bits, since an int difference could overflow with a negative low bound. With
  // a low bound of 1, index 3 is offset 2.
  int64_t offset = static_cast<int64_t>(index) - data.lowBound;
  if (offset < 0 || offset >= static_cast<int64_t>(data.items.size()))
    throw EVariantError("Variant or safe array index out of bounds");
  return data.items[static_cast<size_t>(offset)];
}

// Must run before the kinds are tested one by one: the conversions end in a fallback for empty,
// which null, arrays and references would otherwise reach. Empty passes.
void Variant::CheckConvertible(std::string_view target) const {
  if (IsNull() || IsArray() || std::holds_alternative<ReferenceValue>(value_))
    CastError(target);
}

std::shared_ptr<void> Variant::AsReference() const {
  if (auto *reference = std::get_if<ReferenceValue>(&value_))
    return reference->object;
  // Null is not empty, so it raises the cast error like any other value that is not a reference.
  if (!IsEmpty())
    CastError("Unknown");
  return nullptr;
}

std::u16string Variant::AsUnicodeString() const {
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return *wide;
  // Stored UTF-16 is returned whole above; other kinds go through their Windows-1252 text, so a
  // refused conversion names String as its target.
  return Cp1252ToUtf16(AsString());
}

void Variant::CastError(std::string_view target) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(VarType()) +
                              ") into type (" + std::string(target) + ")");
}

void Variant::OverflowError(std::string_view target) const {
  throw EVariantOverflowError("Overflow while converting variant of type (" +
                              VarTypeAsText(VarType()) + ") into type (" + std::string(target) +
                              ")");
}

std::string Variant::AsString() const {
  CheckConvertible("String");
  if (auto *text = std::get_if<std::string>(&value_))
    return *text;
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return Utf16ToCp1252(*wide);
  if (auto *b = std::get_if<bool>(&value_))
    return *b ? "True" : "False";
  if (auto *i = std::get_if<int64_t>(&value_))
    return IntToStr(*i);
  if (auto *d = std::get_if<double>(&value_))
    return FloatToStr(*d);
  if (auto *c = std::get_if<Currency>(&value_))
    return CurrToStr(*c);
  if (auto *t = std::get_if<TDateTime>(&value_))
    return DateTimeToStr(*t);
  // Only an empty variant gets this far, as the refused kinds have already thrown.
  return ""; // empty
}

double Variant::AsDouble() const {
  CheckConvertible("Double");
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return Variant(Utf16ToCp1252(*wide)).AsDouble();
  if (auto *text = std::get_if<std::string>(&value_)) {
    double result = 0;
    if (!TryStrToFloat(*text, result))
      CastError("Double");
    return result;
  }
  if (auto *b = std::get_if<bool>(&value_))
    return *b ? -1 : 0;
  if (auto *i = std::get_if<int64_t>(&value_))
    return static_cast<double>(*i);
  if (auto *d = std::get_if<double>(&value_))
    return *d;
  if (auto *c = std::get_if<Currency>(&value_))
    return c->ToDouble();
  if (auto *t = std::get_if<TDateTime>(&value_))
    return t->Value();
  return 0; // empty
}

// The integer conversions, whose errors name the type the caller asked for.
int64_t Variant::ToInteger(std::string_view target) const {
  CheckConvertible(target);
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return Variant(Utf16ToCp1252(*wide)).ToInteger(target);
  if (auto *i = std::get_if<int64_t>(&value_))
    return *i;
  if (auto *c = std::get_if<Currency>(&value_)) {
    // Exactly, halves to even like every other rounding to an integer here.
    int64_t whole = c->Raw() / Currency::Scale;
    int64_t rest = c->Raw() % Currency::Scale;
    int64_t twice = (rest < 0 ? -rest : rest) * 2;
    if (twice > Currency::Scale || (twice == Currency::Scale && whole % 2 != 0))
      whole += rest < 0 ? -1 : 1;
    return whole;
  }
  int64_t result = 0;
  double number = 0;
  if (auto *text = std::get_if<std::string>(&value_)) {
    // Tried as an integer first, because a double cannot hold every 64-bit value exactly. Text
    // such as "2.5" fails here and is read as a number and rounded below.
    if (TryStrToInt64(*text, result))
      return result;
    if (!TryStrToFloat(*text, number))
      CastError(target);
  } else {
    // Doubles, dates, booleans and empty arrive here; True gives -1 and empty 0.
    number = AsDouble();
  }
  if (!TryRound(number, result))
    OverflowError(target);
  return result;
}

int64_t Variant::AsInt64() const {
  return ToInteger("Int64");
}

int Variant::AsInteger() const {
  // Calls ToInteger rather than AsInt64 so that errors name Integer as the target. The 64-bit
  // result is then checked against the range of int before it is narrowed.
  int64_t value = ToInteger("Integer");
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    OverflowError("Integer");
  return static_cast<int>(value);
}

bool Variant::AsBoolean() const {
  CheckConvertible("Boolean");
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return Variant(Utf16ToCp1252(*wide)).AsBoolean();
  if (auto *b = std::get_if<bool>(&value_))
    return *b;
  if (auto *text = std::get_if<std::string>(&value_)) {
    // The two words are matched without regard to ASCII case; other text must be a number, so "0"
    // is False, "-1" is True and "yes" raises the cast error.
    if (SameText(*text, "True"))
      return true;
    if (SameText(*text, "False"))
      return false;
    double number = 0;
    if (!TryStrToFloat(*text, number))
      CastError("Boolean");
    return number != 0;
  }
  // Money and integers are compared with zero in their stored form, without a detour through
  // double.
  if (auto *c = std::get_if<Currency>(&value_))
    return c->Raw() != 0;
  if (auto *i = std::get_if<int64_t>(&value_))
    return *i != 0;
  // Left for doubles, dates and empty, the last of which reads as 0 and so as False.
  return AsDouble() != 0;
}

Currency Variant::AsCurrency() const {
  CheckConvertible("Currency");
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return Variant(Utf16ToCp1252(*wide)).AsCurrency();
  if (auto *c = std::get_if<Currency>(&value_))
    return *c;
  if (auto *text = std::get_if<std::string>(&value_)) {
    Currency result;
    if (TryStrToCurr(*text, result))
      return result;
    // Reading the text again as a plain number only picks the error: text that is no number is a
    // cast error, a number that did not fit is an overflow. Either way nothing is returned from
    // here on.
    double number = 0;
    if (!TryStrToFloat(*text, number))
      CastError("Currency");
    OverflowError("Currency"); // a number, but beyond the range of money
  }
  if (auto *i = std::get_if<int64_t>(&value_)) {
    // The limits are divided by Scale instead of multiplying the value first, since signed
    // overflow is undefined and could not be detected afterwards.
    if (*i > std::numeric_limits<int64_t>::max() / Currency::Scale ||
        *i < std::numeric_limits<int64_t>::min() / Currency::Scale)
      OverflowError("Currency");
    return Currency::FromRaw(*i * Currency::Scale);
  }
  Currency result;
  // Doubles, dates, booleans and empty; True becomes -1 in money, as it does in the integer
  // conversions.
  if (!TryFloatToCurr(AsDouble(), result))
    OverflowError("Currency");
  return result;
}

TDateTime Variant::AsDateTime() const {
  CheckConvertible("Date");
  if (auto *wide = std::get_if<std::u16string>(&value_))
    return Variant(Utf16ToCp1252(*wide)).AsDateTime();
  if (auto *t = std::get_if<TDateTime>(&value_))
    return *t;
  if (auto *text = std::get_if<std::string>(&value_)) {
    TDateTime result;
    if (!TryStrToDateTime(*text, result))
      CastError("Date");
    return result;
  }
  // Other kinds supply the date's underlying number, the one AsDouble reads back from a date;
  // empty gives TDateTime(0).
  return TDateTime(AsDouble());
}

Variant Null() {
  return Variant::Null();
}

Variant Unassigned() {
  return Variant();
}

TVarType VarType(const Variant &value) {
  return value.VarType();
}

bool VarIsNull(const Variant &value) {
  return value.IsNull();
}

bool VarIsEmpty(const Variant &value) {
  return value.IsEmpty();
}

std::string VarToStr(const Variant &value) {
  // Null is caught before AsString, which would throw for it. Arrays and references still raise
  // the cast error.
  return value.IsNull() ? "" : value.AsString();
}

std::string VarToStrDef(const Variant &value, std::string_view defaultValue) {
  // The default stands in for null only: an empty variant gives an empty text, not the default.
  return value.IsNull() ? std::string(defaultValue) : value.AsString();
}

std::string VarTypeAsText(TVarType type) {
  // The mask removes the array flag, so the recursion ends after one step: 0x200C gives "Array
  // Variant".
  if (type & varArray)
    return "Array " + VarTypeAsText(type & varTypeMask);
  switch (type) {
  case varEmpty:
    return "Empty";
  case varNull:
    return "Null";
  case varBoolean:
    return "Boolean";
  case varInt64:
    return "Int64";
  case varDouble:
    return "Double";
  case varCurrency:
    return "Currency";
  case varDate:
    return "Date";
  case varString:
    return "String";
  case varOleStr:
    return "OleStr";
  case varUnknown:
    return "Unknown";
  // Byte, Variant and Integer are never the kind of a single value, since VarType stores every
  // integer as Int64; they occur as element types of arrays.
  case varByte:
    return "Byte";
  case varVariant:
    return "Variant";
  case varInteger:
    return "Integer";
  default:
    return "Unknown";
  }
}
} // namespace vekt::runtime
