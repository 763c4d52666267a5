/*
 * Checks the variant values of the database layer through two managers: a strict one that refuses
 * conversions such as integer to text, and a soft one that reads and writes text as numbers, dates
 * and booleans. Short helpers build the operands, setting kind and field through the strict
 * manager or taking the ready null value. From there the tests go through conversion, comparison,
 * arithmetic, assignment, the boxed value object and the passage to and from the runtime's own
 * variant. Several results depend on the order of the operands, because the first one sets the
 * kind in which the operation works.
 */
#include <gtest/gtest.h>

#include "db/core/variant.h"

#include "db/core/collections.h"
#include "platform/runtime/format_settings.h"
#include "platform/testing/test_support.h"

#include <limits>

using namespace vekt;
using namespace vekt::db;
using enum TDbVariantType;
using vekt::testing::MessageOf;

static const IDbVariantManager &Strict() {
  return *DefaultVariantManager();
}
static const IDbVariantManager &Soft() {
  return *SoftVariantManager();
}

// The setter fills a fresh value by reference, kind and field together, so a test need not keep
// VType in step with the field by hand.
static TDbVariant B(bool v) {
  TDbVariant r;
  Strict().SetAsBoolean(r, v);
  return r;
}
static TDbVariant I(int64_t v) {
  TDbVariant r;
  Strict().SetAsInteger(r, v);
  return r;
}
// Takes Extended rather than double, so that a literal such as 0.00001L reaches the value without
// being rounded to a narrower type.
static TDbVariant F(Extended v) {
  TDbVariant r;
  Strict().SetAsFloat(r, v);
  return r;
}
static TDbVariant S(const std::string &v) {
  TDbVariant r;
  Strict().SetAsString(r, v);
  return r;
}
static TDbVariant W(const std::u16string &v) {
  TDbVariant r;
  Strict().SetAsUnicodeString(r, v);
  return r;
}
// The number counts days, with the time of day as its fraction: 45351.5 is noon on 2024-02-29.
static TDbVariant D(double v) {
  TDbVariant r;
  Strict().SetAsDateTime(r, runtime::TDateTime(v));
  return r;
}
static TDbVariant P(void *v) {
  TDbVariant r;
  Strict().SetAsPointer(r, v);
  return r;
}
static TDbVariant N() {
  return NullVariantValue();
}

TEST(DbVariant, TheExtendedFloatIsTheX87Type) {
  // The 80-bit format has a 64-bit significand and fills at least 10 bytes. Where long double is
  // the same as double it has 53 digits, and this test fails before the tolerance cases below can
  // mislead.
  EXPECT_EQ(sizeof(Extended) >= 10, true);
  EXPECT_EQ(std::numeric_limits<Extended>::digits, 64);
}

TEST(DbVariantManager, StrictConversionsAcceptOnlyRelatedKinds) {
  EXPECT_EQ(Strict().GetAsInteger(B(true)), 1);
  EXPECT_EQ(Strict().GetAsFloat(I(3)), 3);
  EXPECT_EQ(Strict().GetAsString(W(u"ação")), "ação");
  EXPECT_EQ(Strict().GetAsUnicodeString(S("ação")), u"ação");
  // Null converts to the zero of the kind asked for, even under the strict manager: 0, empty text,
  // false or a null pointer.
  EXPECT_EQ(Strict().GetAsInteger(N()), 0);
  EXPECT_EQ(Strict().GetAsString(N()), "");
  EXPECT_FALSE(Strict().GetAsBoolean(N()));
  EXPECT_EQ(Strict().GetAsPointer(N()), nullptr);
  EXPECT_EQ(Strict().Convert(I(5), vtNull).VType, vtNull);
  // Being related works one way at a time: an integer is accepted as a float above, yet a float is
  // refused as an integer here, and a date is no float although both hold a fraction. Text is
  // refused even when it spells a valid number.
  const std::pair<TDbVariant, TDbVariantType> refused[] = {
      {I(42), vtString},   {I(1), vtBoolean},         {F(1), vtInteger},
      {S("1"), vtInteger}, {D(1), vtFloat},           {I(1), vtDateTime},
      {I(1), vtPointer},   {P(nullptr), vtInterface}, {S("x"), vtDateTime}};
  for (const auto &[value, kind] : refused)
    EXPECT_EQ(MessageOf<EDbVariantException>([&] { Strict().Convert(value, kind); }),
              "Types mismatch");
}

TEST(DbVariantManager, SoftConversionsReadAndWriteText) {
  runtime::FormatSettingsScope restore;
  // With a comma as the decimal separator, the results "2.5" and 12.5 below show that soft
  // conversions use the point whatever this setting says.
  runtime::FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Soft().GetAsString(I(42)), "42");
  // The two text kinds spell booleans differently: "TRUE" in narrow text, "True" in wide text.
  // Code that compares the spelling must know which kind it holds.
  EXPECT_EQ(Soft().GetAsString(B(true)), "TRUE");
  EXPECT_EQ(Soft().GetAsUnicodeString(B(true)), u"True");
  EXPECT_EQ(Soft().GetAsUnicodeString(B(false)), u"False");
  EXPECT_EQ(Soft().GetAsString(F(2.5)), "2.5");
  EXPECT_EQ(Soft().GetAsString(D(45351.5)), "2024-02-29 12:00:00");
  for (const char *yes : {"yes", "2", "TRUE", "True"})
    EXPECT_TRUE(Soft().GetAsBoolean(S(yes))) << yes;
  for (const char *no : {"0", "no", ""})
    EXPECT_FALSE(Soft().GetAsBoolean(S(no))) << no;
  EXPECT_TRUE(Soft().GetAsBoolean(F(0.5)));
  // Text must be a number as a whole. "12abc" gives 0, not the leading 12, and raises nothing.
  EXPECT_EQ(Soft().GetAsInteger(S("12abc")), 0);
  EXPECT_EQ(Soft().GetAsInteger(S("123")), 123);
  // Fractions are cut towards zero, not rounded or floored: 3.99 gives 3 and -3.99 gives -3.
  EXPECT_EQ(Soft().GetAsInteger(F(3.99)), 3);
  EXPECT_EQ(Soft().GetAsInteger(F(-3.99)), -3);
  EXPECT_EQ(Soft().GetAsInteger(D(2.75)), 2);
  // 1e30 is far above the 64-bit limit of about 9.2e18, so the conversion throws instead of
  // returning a wrapped or clamped number.
  EXPECT_THROW(Soft().GetAsInteger(F(1e30)), runtime::EInvalidOp);
  EXPECT_EQ(Soft().GetAsFloat(S("$12.50")), 12.5);
  EXPECT_EQ(Soft().GetAsFloat(S("x")), 0);
  EXPECT_EQ(Soft().GetAsFloat(W(u"1.25")), 1.25);
  EXPECT_EQ(Soft().GetAsDateTime(S("2024-02-29")).Value(), 45351);
  EXPECT_EQ(Soft().GetAsDateTime(I(3)).Value(), 3);
  int x = 0;
  EXPECT_EQ(Soft().GetAsPointer(Soft().Convert(P(&x), vtInteger)), &x); // and back
  // Even the soft manager has pairs it refuses. Pointers pass to and from integers, as just shown,
  // but not to text, and nothing but the matching kinds may become a pointer or an interface here.
  for (const auto &[value, kind] :
       std::initializer_list<std::pair<TDbVariant, TDbVariantType>>{{B(true), vtDateTime},
                                                                    {F(1), vtPointer},
                                                                    {S("1"), vtPointer},
                                                                    {P(&x), vtString},
                                                                    {I(1), vtInterface}})
    EXPECT_EQ(MessageOf<EDbVariantException>([&] { Soft().Convert(value, kind); }),
              "Types mismatch");
}

TEST(DbVariantManager, Compare) {
  struct Case {
    const char *name;
    TDbVariant a, b;
    int expected;
  };
  const int64_t max = std::numeric_limits<int64_t>::max(),
                min = std::numeric_limits<int64_t>::min();
  // Floats count as equal up to and including a distance of 1e-5, and the L suffix keeps that
  // boundary exact in the extended type. For the two extreme integers a plain subtraction would
  // wrap, max - min giving -1, so the sign has to come from a real comparison. Null first gives -1
  // but null second gives 0, so swapping the operands does not simply flip the sign. Lower case
  // "b" comes before "B", the reverse of their byte order.
  const Case cases[] = {
      {"floats within 1e-5", F(1.0), F(1.000005), 0},
      {"floats exactly 1e-5 apart", F(0), F(0.00001L), 0},
      {"floats beyond", F(1.0), F(1.0001), -1},
      {"and back", F(1.0001), F(1.0), 1},
      {"null first", N(), I(0), -1},
      {"null second", I(0), N(), 0},
      {"both null", N(), N(), 0},
      {"largest against smallest", I(max), I(min), 1},
      {"smallest against largest", I(min), I(max), -1},
      {"booleans", B(false), B(true), -1},
      {"texts by the collation", S("acao"), S("ação"), -1},
      {"case", S("b"), S("B"), -1},
      {"wide texts", W(u"B"), W(u"c"), -1},
      {"dates", D(2), D(1), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int result = Soft().Compare(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since the test relies on the sign and not on the size of
    // what Compare returns.
    EXPECT_EQ((result > 0) - (result < 0), c.expected);
  }
  EXPECT_EQ(Soft().Compare(I(5), S("5")), 0); // converted to the first's kind
  // The same pair fails here because the text would have to become an integer, which the strict
  // manager refuses.
  EXPECT_THROW(Strict().Compare(I(5), S("5")), EDbVariantException);
  EXPECT_TRUE(Soft().OpEqual(F(1), F(1.000001)).VBoolean);
  // Comparisons with null give a boolean, unlike the arithmetic below, which gives null. The
  // answers follow Compare: -1 makes null less than 0, and 0 makes "0 >= null" true.
  EXPECT_TRUE(Soft().OpLess(N(), I(0)).VBoolean);
  EXPECT_TRUE(Soft().OpMoreEqual(I(0), N()).VBoolean);
  EXPECT_EQ(Soft().OpNotEqual(I(1), I(2)).VType, vtBoolean);
}

TEST(DbVariantManager, Arithmetic) {
  const int64_t max = std::numeric_limits<int64_t>::max(),
                min = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(Soft().OpAdd(S("ab"), I(12)).VString, "ab12");
  // The first operand sets the kind of the sum. With the integer first, "ab" is converted to 0 and
  // 12 + 0 stays 12; with the text first, 12 becomes "12" and is appended.
  TDbVariant twelve = Soft().OpAdd(I(12), S("ab"));
  EXPECT_EQ(twelve.VType, vtInteger);
  EXPECT_EQ(twelve.VInteger, 12);
  EXPECT_EQ(Soft().OpAdd(W(u"a"), I(1)).VUnicodeString, u"a1");
  EXPECT_EQ(Soft().OpAdd(D(1.5), I(2)).VDateTime.Value(), 3.5);
  // Integer subtraction wraps around in 64 bits, whereas addition, multiplication and negation
  // throw on overflow. Callers that need to notice an overflow cannot count on OpSub for it.
  EXPECT_EQ(Soft().OpSub(I(min), I(1)).VInteger, max); // wraps
  EXPECT_EQ(Soft().OpSub(I(max), I(-1)).VInteger, min);
  EXPECT_THROW(Soft().OpAdd(I(max), I(1)), runtime::EIntOverflow);
  // max / 2 + 1 is 2^62, and twice that is 2^63, just one above the largest value.
  EXPECT_THROW(Soft().OpMul(I(max / 2 + 1), I(2)), runtime::EIntOverflow);
  EXPECT_THROW(Soft().OpNegative(I(min)), runtime::EIntOverflow);
  EXPECT_EQ(Soft().OpNegative(I(5)).VInteger, -5);
  EXPECT_EQ(Soft().OpNegative(F(2.5)).VFloat, -2.5);

  // Division also stays in the first operand's kind: 7 / 2 is 3 and -7 / 2 is -3, cut towards
  // zero, while 7.0 / 2 is 3.5.
  TDbVariant quotient = Soft().OpDiv(I(7), I(2));
  EXPECT_EQ(quotient.VType, vtInteger);
  EXPECT_EQ(quotient.VInteger, 3);
  EXPECT_EQ(Soft().OpDiv(I(-7), I(2)).VInteger, -3);
  EXPECT_EQ(Soft().OpDiv(F(7.0), I(2)).VFloat, 3.5);
  EXPECT_THROW(Soft().OpDiv(I(7), I(0)), runtime::EDivByZero);
  EXPECT_THROW(Soft().OpMod(I(7), I(0)), runtime::EDivByZero);
  // Float division by zero raises a different exception type from integer division by zero, so a
  // handler for one does not stand in for the other.
  EXPECT_THROW(Soft().OpDiv(F(7), F(0)), runtime::EZeroDivide);
  // The quotient would be 2^63, which does not fit. The remainder of the same pair is a plain 0,
  // so OpMod has to answer without running into the overflow of the division.
  EXPECT_THROW(Soft().OpDiv(I(min), I(-1)), runtime::EIntOverflow);
  EXPECT_EQ(Soft().OpMod(I(-7), I(2)).VInteger, -1);
  EXPECT_EQ(Soft().OpMod(I(min), I(-1)).VInteger, 0);

  // A power is a float even when both operands are integers, unlike the other operators.
  TDbVariant power = Soft().OpPow(I(2), I(10));
  EXPECT_EQ(power.VType, vtFloat);
  EXPECT_EQ(power.VFloat, 1024);
  EXPECT_EQ(Soft().OpPow(F(4), F(0.5)).VFloat, 2);

  EXPECT_EQ(Soft().OpAnd(N(), B(true)).VType, vtNull);
  // A null first operand makes the result null instead of being read as 0. The loop calls through
  // member pointers, so these operators must keep one common signature.
  for (auto op : {&IDbVariantManager::OpAdd, &IDbVariantManager::OpSub, &IDbVariantManager::OpMul,
                  &IDbVariantManager::OpDiv, &IDbVariantManager::OpMod, &IDbVariantManager::OpPow,
                  &IDbVariantManager::OpAnd, &IDbVariantManager::OpOr, &IDbVariantManager::OpXor})
    EXPECT_EQ((Soft().*op)(N(), I(1)).VType, vtNull);
  EXPECT_EQ(Soft().OpNot(N()).VType, vtNull);
  EXPECT_EQ(Soft().OpNegative(N()).VType, vtNull);

  EXPECT_TRUE(Soft().OpAnd(B(true), S("yes")).VBoolean);
  // "x" cannot become a boolean under the strict manager, so a missing exception proves that false
  // alone settled the result. With true first, the second operand is needed and its conversion
  // throws.
  EXPECT_FALSE(Strict().OpAnd(B(false), S("x")).VBoolean); // the second is never converted
  EXPECT_TRUE(Strict().OpOr(B(true), S("x")).VBoolean);
  EXPECT_THROW(Strict().OpAnd(B(true), S("x")), EDbVariantException);
  EXPECT_TRUE(Soft().OpXor(B(true), B(false)).VBoolean);
  // On integers these work bit by bit: 6 is 110 and 3 is 011, giving 010, 111 and 101. Inverting 0
  // sets every bit, which is -1.
  EXPECT_EQ(Soft().OpAnd(I(6), I(3)).VInteger, 2);
  EXPECT_EQ(Soft().OpOr(I(6), I(3)).VInteger, 7);
  EXPECT_EQ(Soft().OpXor(I(6), I(3)).VInteger, 5);
  EXPECT_EQ(Soft().OpNot(I(0)).VInteger, -1);
  EXPECT_FALSE(Soft().OpNot(B(true)).VBoolean);

  // The operands of each pair share a kind, so no conversion can fail first. What is missing is
  // the operation itself, and that has its own message instead of "Types mismatch".
  const std::pair<const char *, std::function<void()>> unsupported[] = {
      {"add booleans", [] { Soft().OpAdd(B(true), B(true)); }},
      {"subtract texts", [] { Soft().OpSub(S("a"), S("b")); }},
      {"float remainder", [] { Soft().OpMod(F(1), F(1)); }},
      {"and floats", [] { Soft().OpAnd(F(1), F(1)); }},
      {"not a text", [] { Soft().OpNot(S("a")); }},
      {"negate a date", [] { Soft().OpNegative(D(1)); }},
      {"add pointers", [] { Soft().OpAdd(P(nullptr), P(nullptr)); }},
  };
  for (const auto &[name, call] : unsupported)
    EXPECT_EQ(MessageOf<EDbVariantException>(call), "Unsupported operation") << name;
}

TEST(DbVariantManager, AssignCopiesTheKindAndItsFieldOnly) {
  // Starting with text shows that assigning an integer leaves VString as it was. A field is
  // meaningful only when VType names it, so check the kind before reading one.
  TDbVariant target = S("kept");
  Strict().Assign(I(7), target);
  EXPECT_EQ(target.VType, vtInteger);
  EXPECT_EQ(target.VInteger, 7);
  EXPECT_EQ(target.VString, "kept");
  auto object = std::make_shared<TDbCollection>();
  TDbVariant boxed;
  Strict().SetAsInterface(boxed, object);
  TDbVariant copy = Strict().Clone(boxed);
  EXPECT_EQ(copy.VInterface, object);
  EXPECT_EQ(object.use_count(), 3); // counted by both values
  EXPECT_TRUE(Strict().IsNull(NullVariantValue()));
  Strict().SetNull(copy);
  EXPECT_TRUE(Strict().IsNull(copy));
}

TEST(DbAnyValue, ConvertsLenientlyAndComparesByValue) {
  auto text = TDbAnyValue::CreateWithString("12");
  EXPECT_EQ(text->GetValue().VType, vtString);
  EXPECT_EQ(text->GetInteger(), 12);
  EXPECT_EQ(text->GetFloat(), 12);
  EXPECT_TRUE(text->GetBoolean());
  EXPECT_EQ(text->GetUnicodeString(), u"12");
  EXPECT_EQ(text->ToString(), "12");
  EXPECT_FALSE(text->IsNull());
  EXPECT_TRUE(TDbAnyValue::Create(N())->IsNull());
  EXPECT_EQ(TDbAnyValue::CreateWithString("2024-01-02")->GetDateTime().Value(), 45293);
  // Text "12" equals integer 12 because the values are compared after conversion, not by kind. An
  // object that is no such value, or a null pointer, is simply unequal.
  EXPECT_TRUE(text->Equals(TDbAnyValue::Create(I(12))));
  EXPECT_FALSE(text->Equals(TDbAnyValue::CreateWithString("13")));
  EXPECT_FALSE(text->Equals(std::make_shared<TDbCollection>()));
  EXPECT_FALSE(text->Equals(nullptr));
  auto clone = std::dynamic_pointer_cast<IDbAnyValue>(text->Clone());
  ASSERT_TRUE(clone);
  // The clone must be a separate object that carries the same text, not a second reference to the
  // original.
  EXPECT_NE(Identity(clone.get()), Identity(text.get()));
  EXPECT_EQ(clone->GetString(), "12");
}

TEST(DbVariant, ToAndFromTheRuntimeVariant) {
  struct Case {
    const char *name;
    TDbVariant value;
    runtime::TVarType type;
    std::string text;
  };
  // An integer outside a limited range travels as text. 2147483646 still goes as a number, while
  // -2147483647 is already sent as "-2147483647", although it would fit in 32 bits.
  const Case cases[] = {
      {"three thousand million", I(3000000000LL), runtime::varString, "3000000000"},
      {"in range", I(2147483646), runtime::varInt64, "2147483646"},
      {"just below", I(-2147483647), runtime::varString, "-2147483647"},
      {"boolean", B(true), runtime::varBoolean, "True"},
      {"float", F(1.5), runtime::varDouble, ""},
      {"text", S("ação"), runtime::varString, "ação"},
      {"wide text", W(u"ação"), runtime::varOleStr, "ação"},
      {"date", D(1), runtime::varDate, ""},
      {"null", N(), runtime::varNull, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runtime::Variant v = DbVariantToPlatformVariant(c.value);
    EXPECT_EQ(v.VarType(), c.type);
    // An empty text marks a case whose spelling is not checked, as for the float, the date and the
    // null.
    if (!c.text.empty()) {
      EXPECT_EQ(v.AsString(), c.text);
    }
    // Integers are left out because those sent as text come back as text, not as the kind they
    // started from.
    if (c.value.VType != vtInteger) { // back to the same kind
      TDbVariant back = PlatformVariantToZVariant(v);
      EXPECT_EQ(back.VType, c.value.VType);
      EXPECT_EQ(Soft().Compare(back, c.value), 0);
    }
  }
  auto object = std::make_shared<TDbCollection>();
  TDbVariant boxed;
  Strict().SetAsInterface(boxed, object);
  runtime::Variant reference = DbVariantToPlatformVariant(boxed);
  EXPECT_EQ(reference.VarType(), runtime::varUnknown);
  // The object that comes back has to be the very one that was boxed, not a copy of it.
  EXPECT_EQ(Identity(PlatformVariantToZVariant(reference).VInterface.get()), object.get());

  EXPECT_EQ(PlatformVariantToZVariant(runtime::Variant(7)).VInteger, 7);
  // Kinds without a direct counterpart are folded: currency becomes a float, while an empty
  // variant and a byte array both become null.
  EXPECT_EQ(PlatformVariantToZVariant(runtime::Variant(runtime::Currency(2))).VFloat, 2);
  EXPECT_EQ(PlatformVariantToZVariant(runtime::Variant()).VType, vtNull);
  EXPECT_EQ(PlatformVariantToZVariant(BytesToVar({1})).VType, vtNull);

  runtime::Variant array = DbVariantArrayToPlatformVariant({I(1), S("b"), N()});
  EXPECT_EQ(array.VarType(), runtime::varArray | runtime::varVariant);
  EXPECT_EQ(array.ArrayHighBound(), 2);
  TDbVariantDynArray back = PlatformVariantToZVariantArray(array);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].VString, "b");
  EXPECT_EQ(back[2].VType, vtNull);
  // The array's only element sits at index 5. It must land at position 0 of the result, so the
  // conversion has to count from the array's own lower bound.
  runtime::Variant shifted = runtime::Variant::Array(runtime::varVariant, 5, {runtime::Variant(9)});
  ASSERT_EQ(PlatformVariantToZVariantArray(shifted).size(), 1u);
  EXPECT_EQ(PlatformVariantToZVariantArray(shifted)[0].VInteger, 9);
  // A variant that is no array becomes a list of one element.
  ASSERT_EQ(PlatformVariantToZVariantArray(runtime::Variant("x")).size(), 1u);
}
