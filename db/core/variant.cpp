/*
 * Converts, compares and calculates with tagged values, where VType tells which field of a
 * TDbVariant counts. Everything rests on Convert: the GetAs methods call it and read one field of
 * its result, and Compare and the two-operand operators use it to bring the second value to the
 * kind of the first. The default manager allows only a few widening conversions and throws for the
 * rest, while the soft manager replaces Convert to go between numbers, text and dates too, and so
 * changes what the shared operators accept. TDbAnyValue wraps one value and reads it through the
 * soft manager. The functions at the end carry values to and from the platform's own variants.
 */
#include "db/core/variant.h"

#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>

namespace vekt::db {
using enum TDbVariantType;

// Thrown when a conversion has no rule for the pair of kinds. Being noreturn, it can end a switch
// branch or a function that returns a value without a return after it.
[[noreturn]] static void Mismatch() {
  throw EDbVariantException(STypesMismatch);
}

// Thrown by an operator that is not defined for the kind of its first value, as opposed to
// Mismatch, which concerns a conversion.
[[noreturn]] static void Unsupported() {
  throw EDbVariantException(SUnsupportedOperation);
}

static TDbVariant Integer(int64_t data) {
  TDbVariant v;
  v.VType = vtInteger;
  v.VInteger = data;
  return v;
}

static TDbVariant Float(Extended data) {
  TDbVariant v;
  v.VType = vtFloat;
  v.VFloat = data;
  return v;
}

// Relies on a fresh TDbVariant being of kind vtNull. PlatformVariantToZVariant counts on the same
// for kinds it does not list.
static TDbVariant Null() {
  return TDbVariant();
}

bool TDbDefaultVariantManager::IsNull(const TDbVariant &value) const {
  return value.VType == vtNull;
}

// Changes only the tag. The data fields keep what they held, so test VType before reading any of
// them.
void TDbDefaultVariantManager::SetNull(TDbVariant &value) const {
  value.VType = vtNull;
}

// The strict conversions: boolean widens to integer, boolean and integer widen to float, and the
// two kinds of text convert into each other. Any other kind converts only to itself, and nothing
// narrows, so float to integer throws even for 2.0.
TDbVariant TDbDefaultVariantManager::Convert(const TDbVariant &value, TDbVariantType type) const {
  TDbVariant result;
  // The target kind is set before the null test, so a null converted to vtInteger comes back as an
  // integer with a fresh value's data, not as a null. A caller that must tell null apart has to
  // ask IsNull before converting.
  result.VType = type;
  if (type == vtNull || value.VType == vtNull)
    return result; // the fields of a fresh value are the null conversions
  TDbVariantType from = value.VType;
  switch (type) {
  case vtBoolean:
    if (from != vtBoolean)
      Mismatch();
    result.VBoolean = value.VBoolean;
    break;
  case vtInteger:
    if (from == vtBoolean)
      result.VInteger = value.VBoolean ? 1 : 0;
    else if (from == vtInteger)
      result.VInteger = value.VInteger;
    else
      Mismatch();
    break;
  case vtFloat:
    if (from == vtBoolean)
      result.VFloat = value.VBoolean ? 1 : 0;
    else if (from == vtInteger)
      result.VFloat = static_cast<Extended>(value.VInteger);
    else if (from == vtFloat)
      result.VFloat = value.VFloat;
    else
      Mismatch();
    break;
  case vtString:
    if (from == vtString)
      result.VString = value.VString;
    else if (from == vtUnicodeString)
      result.VString = runtime::Utf16ToCp1252(value.VUnicodeString);
    else
      Mismatch();
    break;
  case vtUnicodeString:
    if (from == vtString)
      result.VUnicodeString = runtime::Cp1252ToUtf16(value.VString);
    else if (from == vtUnicodeString)
      result.VUnicodeString = value.VUnicodeString;
    else
      Mismatch();
    break;
  case vtDateTime:
    if (from != vtDateTime)
      Mismatch();
    result.VDateTime = value.VDateTime;
    break;
  case vtPointer:
    if (from != vtPointer)
      Mismatch();
    result.VPointer = value.VPointer;
    break;
  case vtInterface:
    if (from != vtInterface)
      Mismatch();
    result.VInterface = value.VInterface;
    break;
  case vtNull:
    break;
  }
  return result;
}

// The soft conversions, one per target kind: \p text is the value as 8-bit
// text when it is text.
static bool SoftToBoolean(const TDbVariant &value, const std::string &text) {
  // Convert has dealt with null, pointers and interfaces before it calls here, so the default
  // branch sees only the two kinds of text.
  switch (value.VType) {
  case vtBoolean:
    return value.VBoolean;
  case vtInteger:
    return value.VInteger != 0;
  case vtFloat:
    return value.VFloat != 0;
  // A date is its count of days from 1899-12-30, so only midnight of that very day is false.
  case vtDateTime:
    return value.VDateTime.Value() != 0;
  default:
    return TextToBool(text);
  }
}

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and floats beyond 64 bits
// throw EInvalidOp from TruncateFloat, whereas text that is not an integer quietly gives 0.
static int64_t SoftToInteger(const TDbVariant &value, const std::string &text) {
  switch (value.VType) {
  case vtBoolean:
    return value.VBoolean ? 1 : 0;
  case vtInteger:
    return value.VInteger;
  case vtFloat:
    return TruncateFloat(value.VFloat);
  // Keeps the whole days and drops the time of day: 2.75, which is 18:00 on 1900-01-01, gives 2.
  case vtDateTime:
    return TruncateFloat(value.VDateTime.Value());
  case vtPointer:
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value.VPointer));
  default:
    return runtime::StrToIntDef(text, 0);
  }
}

// Text is read with '.' as decimal separator whatever the process's format settings, and gives 0
// when it does not read. A date gives its days, with the time of day as the fraction.
static Extended SoftToFloat(const TDbVariant &value, const std::string &text) {
  switch (value.VType) {
  case vtBoolean:
    return value.VBoolean ? 1 : 0;
  case vtInteger:
    return static_cast<Extended>(value.VInteger);
  case vtFloat:
    return value.VFloat;
  case vtDateTime:
    return value.VDateTime.Value();
  default:
    return SqlTextToFloatDef(text, 0);
  }
}

// A value that is not text, as text of the kind \p type.
static std::string SoftToText(const TDbVariant &value, TDbVariantType type) {
  switch (value.VType) {
  case vtBoolean:
    // The two kinds of text spell booleans differently.
    return type == vtString ? (value.VBoolean ? "TRUE" : "FALSE")
                            : (value.VBoolean ? "True" : "False");
  case vtInteger:
    return runtime::IntToStr(value.VInteger);
  case vtFloat:
    return FloatToSqlText(value.VFloat);
  // Only dates are left here: Convert takes its own path for text and has already settled null,
  // pointers and interfaces.
  default:
    return DateTimeToSqlText(value.VDateTime);
  }
}

// Numbers count days from 1899-12-30, so 2.25 is 1900-01-01 06:00. Text goes through
// SqlTextToDateTime, which leaves an invalid date or time part at 0 instead of throwing. A boolean
// has no meaning as a date and ends in the mismatch.
static runtime::TDateTime SoftToDateTime(const TDbVariant &value, const std::string &text) {
  switch (value.VType) {
  case vtInteger:
    return runtime::TDateTime(static_cast<double>(value.VInteger));
  case vtFloat:
    return runtime::TDateTime(static_cast<double>(value.VFloat));
  case vtDateTime:
    return value.VDateTime;
  case vtString:
  case vtUnicodeString:
    return SqlTextToDateTime(text);
  default:
    Mismatch();
  }
}

// The lenient conversions. Unreadable text becomes 0 or false rather than an error, but a pair
// without a rule, such as boolean to date, still throws. As in the default manager, a null takes
// on the target kind with a fresh value's data.
TDbVariant TDbSoftVariantManager::Convert(const TDbVariant &value, TDbVariantType type) const {
  TDbVariant result;
  result.VType = type;
  if (type == vtNull || value.VType == vtNull)
    return result;
  TDbVariantType from = value.VType;
  // Interfaces convert only to themselves, and pointers to themselves or to an integer. Settling
  // them here lets the helpers below assume a boolean, number, text or date, apart from the
  // pointer case in SoftToInteger.
  if (from == vtInterface || (from == vtPointer && type != vtInteger)) {
    if (from != type)
      Mismatch();
    return TDbDefaultVariantManager::Convert(value, type);
  }
  // Wide text converts as its 8-bit form, except into wide text.
  std::string text =
      from == vtUnicodeString ? runtime::Utf16ToCp1252(value.VUnicodeString) : value.VString;
  // For a value that is not text, the string above is just whatever VString holds and means
  // nothing, so it may be used only where this flag is true or the kind has been checked.
  bool isText = from == vtString || from == vtUnicodeString;
  switch (type) {
  case vtBoolean:
    result.VBoolean = SoftToBoolean(value, text);
    break;
  case vtInteger:
    result.VInteger = SoftToInteger(value, text);
    break;
  case vtFloat:
    result.VFloat = SoftToFloat(value, text);
    break;
  case vtString:
    result.VString = isText ? text : SoftToText(value, type);
    break;
  // Wide text is copied directly here, because a detour through Windows-1252 could not carry every
  // UTF-16 character.
  case vtUnicodeString:
    if (from == vtUnicodeString)
      result.VUnicodeString = value.VUnicodeString;
    else
      result.VUnicodeString = runtime::Cp1252ToUtf16(isText ? text : SoftToText(value, type));
    break;
  case vtDateTime:
    result.VDateTime = SoftToDateTime(value, text);
    break;
  case vtPointer:
    // The whole integer: an address kept as a number comes back unchanged.
    if (from != vtInteger)
      Mismatch();
    result.VPointer = reinterpret_cast<void *>(static_cast<intptr_t>(value.VInteger));
    break;
  // An interface source has returned earlier, so whatever gets here is of another kind. Mismatch
  // does not return, hence no break is needed before the next case.
  case vtInterface:
    Mismatch();
  case vtNull:
    break;
  }
  return result;
}

// Copies the tag and the one field it names. The destination's other fields keep their earlier
// contents: an integer assigned over a string leaves the old text in VString, which must then not
// be read.
void TDbDefaultVariantManager::Assign(const TDbVariant &source, TDbVariant &destination) const {
  destination.VType = source.VType;
  switch (source.VType) {
  case vtNull:
    break;
  case vtBoolean:
    destination.VBoolean = source.VBoolean;
    break;
  case vtInteger:
    destination.VInteger = source.VInteger;
    break;
  case vtFloat:
    destination.VFloat = source.VFloat;
    break;
  case vtString:
    destination.VString = source.VString;
    break;
  case vtUnicodeString:
    destination.VUnicodeString = source.VUnicodeString;
    break;
  case vtDateTime:
    destination.VDateTime = source.VDateTime;
    break;
  case vtPointer:
    destination.VPointer = source.VPointer;
    break;
  case vtInterface:
    destination.VInterface = source.VInterface;
    break;
  }
}

// Starts from a fresh value, so leftovers in fields that the tag does not name are not carried
// along. An interface is shared with the original, not duplicated.
TDbVariant TDbDefaultVariantManager::Clone(const TDbVariant &value) const {
  TDbVariant copy;
  Assign(value, copy);
  return copy;
}

// The first value sets the kind in which both are compared, so swapping the arguments can change
// the conversion and even whether it throws. Null is looked at first: two nulls are equal, and a
// null sorts before anything else. A null second value is not special and takes part as its
// converted form.
int TDbDefaultVariantManager::Compare(const TDbVariant &value1, const TDbVariant &value2) const {
  if (value1.VType == vtNull)
    return value2.VType == vtNull ? 0 : -1;
  TDbVariant other = Convert(value2, value1.VType);
  switch (value1.VType) {
  case vtBoolean:
    return Sign(value1.VBoolean, other.VBoolean);
  case vtInteger:
    return Sign(value1.VInteger, other.VInteger); // never a subtraction: it could wrap
  // Compared as unsigned numbers, since the language gives no dependable order to < on pointers
  // into unrelated objects.
  case vtPointer:
    return Sign(reinterpret_cast<uintptr_t>(value1.VPointer),
                reinterpret_cast<uintptr_t>(other.VPointer));
  // Floats within 0.00001 of each other count as equal, which absorbs rounding: 1.000004 against 1
  // gives 0, while 1.00002 against 1 gives 1. The tolerance is absolute and does not grow with the
  // size of the numbers.
  case vtFloat: {
    Extended d = value1.VFloat - other.VFloat;
    return d < -0.00001L ? -1 : (d > 0.00001L ? 1 : 0);
  }
  case vtString:
    return runtime::AnsiCompareStr(value1.VString, other.VString);
  case vtUnicodeString:
    return runtime::WideCompareStr(value1.VUnicodeString, other.VUnicodeString);
  // Dates are compared exactly, without the tolerance that floats get.
  case vtDateTime:
    return Sign(value1.VDateTime.Value(), other.VDateTime.Value());
  default:
    return 0;
  }
}

// This and the getters below read the one field that matches the kind asked of Convert; reading
// another would give a fresh value's data. What Convert throws passes through to the caller.
bool TDbDefaultVariantManager::GetAsBoolean(const TDbVariant &value) const {
  return Convert(value, vtBoolean).VBoolean;
}
int64_t TDbDefaultVariantManager::GetAsInteger(const TDbVariant &value) const {
  return Convert(value, vtInteger).VInteger;
}
Extended TDbDefaultVariantManager::GetAsFloat(const TDbVariant &value) const {
  return Convert(value, vtFloat).VFloat;
}
std::string TDbDefaultVariantManager::GetAsString(const TDbVariant &value) const {
  return Convert(value, vtString).VString;
}
std::u16string TDbDefaultVariantManager::GetAsUnicodeString(const TDbVariant &value) const {
  return Convert(value, vtUnicodeString).VUnicodeString;
}
runtime::TDateTime TDbDefaultVariantManager::GetAsDateTime(const TDbVariant &value) const {
  return Convert(value, vtDateTime).VDateTime;
}
void *TDbDefaultVariantManager::GetAsPointer(const TDbVariant &value) const {
  return Convert(value, vtPointer).VPointer;
}
std::shared_ptr<IInterface>
TDbDefaultVariantManager::GetAsInterface(const TDbVariant &value) const {
  return Convert(value, vtInterface).VInterface;
}

// The setters write the tag together with its field, which keeps the two in step. Fields of the
// former kind are left as they are.
void TDbDefaultVariantManager::SetAsBoolean(TDbVariant &value, bool data) const {
  value.VType = vtBoolean;
  value.VBoolean = data;
}
void TDbDefaultVariantManager::SetAsInteger(TDbVariant &value, int64_t data) const {
  value.VType = vtInteger;
  value.VInteger = data;
}
void TDbDefaultVariantManager::SetAsFloat(TDbVariant &value, Extended data) const {
  value.VType = vtFloat;
  value.VFloat = data;
}
void TDbDefaultVariantManager::SetAsString(TDbVariant &value, const std::string &data) const {
  value.VType = vtString;
  value.VString = data;
}
void TDbDefaultVariantManager::SetAsUnicodeString(TDbVariant &value,
                                                  const std::u16string &data) const {
  value.VType = vtUnicodeString;
  value.VUnicodeString = data;
}
void TDbDefaultVariantManager::SetAsDateTime(TDbVariant &value, runtime::TDateTime data) const {
  value.VType = vtDateTime;
  value.VDateTime = data;
}
void TDbDefaultVariantManager::SetAsPointer(TDbVariant &value, void *data) const {
  value.VType = vtPointer;
  value.VPointer = data;
}
void TDbDefaultVariantManager::SetAsInterface(TDbVariant &value,
                                              std::shared_ptr<IInterface> data) const {
  value.VType = vtInterface;
  value.VInterface = std::move(data);
}

// In the operators with two values, the first decides the kind of the calculation and the second
// is converted to it. With the soft manager integer 1 plus float 2.9 is therefore 3, since 2.9 is
// cut to 2, while float 2.9 plus integer 1 is 3.9; the default manager refuses the first of these.
// A null first value gives null, but a null second one is not tested and counts as its conversion.
TDbVariant TDbDefaultVariantManager::OpAdd(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  TDbVariant result = Clone(value1);
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtInteger:
    // The built-in stores the sum in the clone and reports whether it fitted into 64 bits, so the
    // overflow is noticed without a signed overflow taking place.
    if (__builtin_add_overflow(value1.VInteger, GetAsInteger(value2), &result.VInteger))
      throw runtime::EIntOverflow();
    return result;
  case vtFloat:
    result.VFloat += GetAsFloat(value2);
    return result;
  case vtString:
    result.VString += GetAsString(value2);
    return result;
  case vtUnicodeString:
    result.VUnicodeString += GetAsUnicodeString(value2);
    return result;
  // Adds the second value's count of days. With the soft manager an integer 1 moves the date on by
  // one day and a float 0.5 by twelve hours.
  case vtDateTime:
    result.VDateTime += GetAsDateTime(value2).Value();
    return result;
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpSub(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtInteger:
    // Wraps modulo 2^64, computed unsigned: a signed overflow is undefined.
    return Integer(static_cast<int64_t>(static_cast<uint64_t>(value1.VInteger) -
                                        static_cast<uint64_t>(GetAsInteger(value2))));
  case vtFloat:
    return Float(value1.VFloat - GetAsFloat(value2));
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpMul(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtInteger: {
    int64_t product = 0;
    // As in OpAdd, the check is made by the built-in, because testing the product afterwards would
    // come after an undefined signed overflow.
    if (__builtin_mul_overflow(value1.VInteger, GetAsInteger(value2), &product))
      throw runtime::EIntOverflow();
    return Integer(product);
  }
  case vtFloat:
    return Float(value1.VFloat * GetAsFloat(value2));
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpDiv(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtInteger: {
    int64_t divisor = GetAsInteger(value2);
    if (divisor == 0)
      throw runtime::EDivByZero();
    // The one quotient that does not fit: the negated minimum is 2^63, one more than the largest
    // int64_t. The division itself would be undefined.
    if (divisor == -1 && value1.VInteger == INT64_MIN)
      throw runtime::EIntOverflow();
    // Integer division drops the fraction toward zero: 7 / 2 is 3 and -7 / 2 is -3.
    return Integer(value1.VInteger / divisor);
  }
  case vtFloat: {
    Extended divisor = GetAsFloat(value2);
    // Raises an error instead of letting the division yield an infinity or NaN. Zero or NaN over
    // zero has no defined result and is an invalid operation; any other number over zero is a
    // division by zero.
    if (divisor == 0) {
      if (value1.VFloat == 0 || std::isnan(value1.VFloat))
        throw runtime::EInvalidOp();
      throw runtime::EZeroDivide();
    }
    return Float(value1.VFloat / divisor);
  }
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpMod(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtInteger: {
    int64_t divisor = GetAsInteger(value2);
    if (divisor == 0)
      throw runtime::EDivByZero();
    // Any integer is divisible by -1, so the remainder is 0; computing it for the minimum value
    // would be undefined, as the matching quotient overflows. Otherwise the remainder takes the
    // sign of the first value: -7 mod 3 is -1.
    return Integer(divisor == -1 ? 0 : value1.VInteger % divisor);
  }
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpPow(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  // The result is a float even for two integers, so a negative exponent works: 2 to the power -1
  // is 0.5. The exponent is still converted to an integer first, so under the soft manager 2 to
  // the power 0.5 is computed as 2 to the power 0, which is 1.
  case vtInteger:
    return Float(std::pow(static_cast<Extended>(value1.VInteger),
                          static_cast<Extended>(GetAsInteger(value2))));
  case vtFloat:
    return Float(std::pow(value1.VFloat, GetAsFloat(value2)));
  default:
    Unsupported();
  }
}

// And, or and exclusive or: booleans logically (and and or look at the
// second value only when the first does not decide), integers bit by bit.
TDbVariant TDbDefaultVariantManager::OpAnd(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtBoolean:
    // When the first value is false the second is not converted at all, so a kind that would throw
    // a mismatch goes unnoticed. OpOr behaves the same way when its first value is true.
    return Boolean(value1.VBoolean && GetAsBoolean(value2));
  case vtInteger:
    return Integer(value1.VInteger & GetAsInteger(value2));
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpOr(const TDbVariant &value1,
                                          const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtBoolean:
    return Boolean(value1.VBoolean || GetAsBoolean(value2));
  case vtInteger:
    return Integer(value1.VInteger | GetAsInteger(value2));
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpXor(const TDbVariant &value1,
                                           const TDbVariant &value2) const {
  switch (value1.VType) {
  case vtNull:
    return Null();
  case vtBoolean:
    // Inequality of two booleans is their exclusive or. Unlike in and and or, the second value is
    // needed in each case and so is converted each time.
    return Boolean(value1.VBoolean != GetAsBoolean(value2));
  case vtInteger:
    return Integer(value1.VInteger ^ GetAsInteger(value2));
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpNot(const TDbVariant &value) const {
  switch (value.VType) {
  case vtNull:
    return Null();
  case vtBoolean:
    return Boolean(!value.VBoolean);
  case vtInteger:
    // Flips all 64 bits, so not 5 is -6; it is not a test for zero.
    return Integer(~value.VInteger);
  default:
    Unsupported();
  }
}

TDbVariant TDbDefaultVariantManager::OpNegative(const TDbVariant &value) const {
  switch (value.VType) {
  case vtNull:
    return Null();
  case vtInteger:
    // The minimum has no positive counterpart in 64 bits, and negating it would be undefined.
    if (value.VInteger == INT64_MIN)
      throw runtime::EIntOverflow();
    return Integer(-value.VInteger);
  case vtFloat:
    return Float(-value.VFloat);
  default:
    Unsupported();
  }
}

// The six comparisons turn the sign of Compare into a boolean and take over its rules. Two nulls
// are thus equal here and the answer is a boolean, where SQL's own comparison would give null.
TDbVariant TDbDefaultVariantManager::OpEqual(const TDbVariant &value1,
                                             const TDbVariant &value2) const {
  return Boolean(Compare(value1, value2) == 0);
}
TDbVariant TDbDefaultVariantManager::OpNotEqual(const TDbVariant &value1,
                                                const TDbVariant &value2) const {
  return Boolean(Compare(value1, value2) != 0);
}
TDbVariant TDbDefaultVariantManager::OpMore(const TDbVariant &value1,
                                            const TDbVariant &value2) const {
  return Boolean(Compare(value1, value2) > 0);
}
TDbVariant TDbDefaultVariantManager::OpLess(const TDbVariant &value1,
                                            const TDbVariant &value2) const {
  return Boolean(Compare(value1, value2) < 0);
}
TDbVariant TDbDefaultVariantManager::OpMoreEqual(const TDbVariant &value1,
                                                 const TDbVariant &value2) const {
  return Boolean(Compare(value1, value2) >= 0);
}
TDbVariant TDbDefaultVariantManager::OpLessEqual(const TDbVariant &value1,
                                                 const TDbVariant &value2) const {
  return Boolean(Compare(value1, value2) <= 0);
}

// Created on the first call and shared from then on. The language runs the initialisation once
// even when threads call together, and other static objects can use it whatever order they are set
// up in.
const std::shared_ptr<IDbVariantManager> &DefaultVariantManager() {
  static const std::shared_ptr<IDbVariantManager> manager =
      std::make_shared<TDbDefaultVariantManager>();
  return manager;
}

const std::shared_ptr<IDbVariantManager> &SoftVariantManager() {
  static const std::shared_ptr<IDbVariantManager> manager =
      std::make_shared<TDbSoftVariantManager>();
  return manager;
}

// One shared constant, so callers can hold a reference instead of building a null each time. Its
// initialiser calls DefaultVariantManager, which creates the manager if nothing has done so yet.
const TDbVariant &NullVariantValue() {
  static const TDbVariant value = [] {
    TDbVariant v;
    DefaultVariantManager()->SetNull(v);
    return v;
  }();
  return value;
}

std::shared_ptr<TDbAnyValue> TDbAnyValue::Create(const TDbVariant &value) {
  return std::make_shared<TDbAnyValue>(value);
}

std::shared_ptr<TDbAnyValue> TDbAnyValue::CreateWithString(const std::string &text) {
  TDbVariant value;
  DefaultVariantManager()->SetAsString(value, text);
  return Create(value);
}

// Another any-value is compared by content, converted softly to the kind of this one: integer 12
// equals the string "12". A pair of kinds without a conversion throws rather than being unequal.
// Other objects, and a null pointer, are left to the base class.
bool TDbAnyValue::Equals(const std::shared_ptr<IInterface> &other) const {
  if (auto value = std::dynamic_pointer_cast<IDbAnyValue>(other))
    return SoftVariantManager()->Compare(value_, value->GetValue()) == 0;
  return TDbAbstractObject::Equals(other);
}

std::shared_ptr<IDbObject> TDbAnyValue::Clone() const {
  return Create(value_);
}

std::string TDbAnyValue::ToString() const {
  return GetString();
}

// The tag is asked directly. The getters below cannot reveal a null, as they return its conversion
// to the requested kind.
bool TDbAnyValue::IsNull() const {
  return SoftVariantManager()->IsNull(value_);
}
bool TDbAnyValue::GetBoolean() const {
  return SoftVariantManager()->GetAsBoolean(value_);
}
int64_t TDbAnyValue::GetInteger() const {
  return SoftVariantManager()->GetAsInteger(value_);
}
Extended TDbAnyValue::GetFloat() const {
  return SoftVariantManager()->GetAsFloat(value_);
}
std::string TDbAnyValue::GetString() const {
  return SoftVariantManager()->GetAsString(value_);
}
std::u16string TDbAnyValue::GetUnicodeString() const {
  return SoftVariantManager()->GetAsUnicodeString(value_);
}
runtime::TDateTime TDbAnyValue::GetDateTime() const {
  return SoftVariantManager()->GetAsDateTime(value_);
}

// Not every kind survives the way there and back: floats are narrowed to double, pointers come
// back as integers and large integers as text.
runtime::Variant DbVariantToPlatformVariant(const TDbVariant &value) {
  switch (value.VType) {
  case vtBoolean:
    return value.VBoolean;
  case vtInteger:
    // Integers outside -2147483646 to 2147483646 travel as decimal text, which keeps all their
    // digits: 5000000000 becomes "5000000000". Code that receives the variant must be ready for
    // either form.
    if (value.VInteger >= -2147483646 && value.VInteger <= 2147483646)
      return value.VInteger;
    return runtime::IntToStr(value.VInteger);
  case vtFloat:
    return static_cast<double>(value.VFloat);
  case vtString:
    return value.VString;
  case vtUnicodeString:
    return value.VUnicodeString;
  case vtDateTime:
    return value.VDateTime;
  case vtPointer:
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value.VPointer));
  case vtInterface:
    return runtime::Variant::Reference(value.VInterface);
  case vtNull:
    break;
  }
  return runtime::Null();
}

// Gives a one-dimensional array of variants with lower bound 0, in which each element keeps its
// own kind.
runtime::Variant DbVariantArrayToPlatformVariant(const TDbVariantDynArray &values) {
  std::vector<runtime::Variant> items;
  items.reserve(values.size());
  for (const TDbVariant &value : values)
    items.push_back(DbVariantToPlatformVariant(value));
  return runtime::Variant::Array(runtime::varVariant, 0, std::move(items));
}

TDbVariant PlatformVariantToZVariant(const runtime::Variant &value) {
  const IDbVariantManager &manager = *DefaultVariantManager();
  TDbVariant result;
  switch (value.VarType()) {
  case runtime::varInteger:
  case runtime::varByte:
  case runtime::varInt64:
    manager.SetAsInteger(result, value.AsInt64());
    break;
  // Currency has no kind of its own here and becomes a float by way of a double.
  case runtime::varDouble:
  case runtime::varCurrency:
    manager.SetAsFloat(result, value.AsDouble());
    break;
  case runtime::varDate:
    manager.SetAsDateTime(result, value.AsDateTime());
    break;
  case runtime::varOleStr:
    manager.SetAsUnicodeString(result, value.AsUnicodeString());
    break;
  case runtime::varBoolean:
    manager.SetAsBoolean(result, value.AsBoolean());
    break;
  case runtime::varUnknown:
    // Only the library puts references into variants, always as IInterface.
    manager.SetAsInterface(result, std::static_pointer_cast<IInterface>(value.AsReference()));
    break;
  case runtime::varString:
    manager.SetAsString(result, value.AsString());
    break;
  // Kinds not listed, empty and null ones among them, leave the result as the fresh null it
  // started as.
  default:
    break;
  }
  return result;
}

// A value that is not an array becomes a list of one, so callers need not tell the two apart.
TDbVariantDynArray PlatformVariantToZVariantArray(const runtime::Variant &value) {
  if (!value.IsArray())
    return {PlatformVariantToZVariant(value)};
  TDbVariantDynArray values;
  // The upper bound is inclusive, and the bounds are the array's own: with bounds 1 to 3, item 1
  // lands at index 0 of the result. An upper bound below the lower one gives an empty list.
  for (int i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
    values.push_back(PlatformVariantToZVariant(value.ArrayItem(i)));
  return values;
}
} // namespace vekt::db
