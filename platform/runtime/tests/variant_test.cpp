/*
 * Checks a value that carries its kind with it and converts on request. Constructors choose the
 * kind from the C++ type, the As methods convert or raise, and the free Var functions ask for the
 * kind or make text more leniently. Tables run each value through several conversions, and a
 * further table holds those that must fail, with their messages. Decimal and date texts depend on
 * format settings shared by the whole program, here with a decimal comma and the day first. The
 * last test covers UTF-16 text, shared references and arrays.
 */
#include <gtest/gtest.h>

#include "platform/runtime/variant.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace vekt::runtime;

// A date-time counts days, with the time as a fraction: 14:30 is 870 of 1440 minutes, so it adds
// about 0.604.
static const TDateTime afternoon = EncodeDate(2024, 3, 15) + EncodeTime(14, 30, 0, 0).Value();

TEST(Variant, KnowsItsKind) {
  struct Case {
    Variant value;
    TVarType type;
    const char *name;
  };
  // Integers become Int64 whatever their width, as int and uint8_t show, and a char becomes text.
  // The plain literal is a case to watch: C++ would rather turn a pointer into bool than into
  // std::string, so the constructors have to prevent that.
  const Case cases[] = {
      {Variant(), varEmpty, "Empty"},
      {Null(), varNull, "Null"},
      {true, varBoolean, "Boolean"},
      {42, varInt64, "Int64"},
      {uint8_t{7}, varInt64, "Int64"},
      {1.5, varDouble, "Double"},
      {Currency(2), varCurrency, "Currency"},
      {afternoon, varDate, "Date"},
      {"abc", varString, "String"},
      {std::string("abc"), varString, "String"},
      {'x', varString, "String"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarType(c.value), c.type);
    EXPECT_EQ(VarTypeAsText(c.value.VarType()), c.name);
    // Empty, which is never assigned, and Null are separate kinds, and neither test may answer
    // true for the other.
    EXPECT_EQ(VarIsNull(c.value), c.type == varNull);
    EXPECT_EQ(VarIsEmpty(c.value), c.type == varEmpty);
  }
  EXPECT_EQ(Variant(1), Variant(int64_t{1}));
  // The same number in two kinds is unequal, so code that compares values must convert them first.
  EXPECT_NE(Variant(1), Variant(1.0)); // equality never converts
  EXPECT_EQ(Null(), Variant::Null());
  EXPECT_EQ(Unassigned(), Variant());
}

TEST(Variant, ConvertsToText) {
  // The decimal separator is changed further down, and the tests that follow read texts such as
  // 1,5, so the change must not outlast this test.
  FormatSettingsScope restore;
  struct Case {
    Variant value;
    const char *text;
  };
  // Raw money counts ten-thousandths, so 12345000 is 1234,5. A date without a time of day is
  // written without one, while the afternoon gets its time down to the seconds.
  const Case cases[] = {
      {Variant(), ""},
      {true, "True"},
      {false, "False"},
      {-42, "-42"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {1.5, "1,5"},
      {1e20, "1E20"},
      {Currency::FromRaw(12345000), "1234,5"},
      {afternoon, "15/03/2024 14:30:00"},
      {EncodeDate(2024, 3, 15), "15/03/2024"},
      {"São Paulo", "São Paulo"},
      {'x', "x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.AsString(), c.text);
    EXPECT_EQ(VarToStr(c.value), c.text);
    EXPECT_EQ(VarToStrDef(c.value, "n/d"), c.text);
  }
  // AsString raises on Null, but these two do not: one gives an empty text, the other the default.
  // The empty Variant in the table is not Null, so it gives an empty text even when a default is
  // offered.
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStrDef(Null(), "n/d"), "n/d");
  // The separator is looked up at each conversion, so the change takes effect at once, for writing
  // and for reading.
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant("2.5").AsDouble(), 2.5);
}

TEST(Variant, ConvertsToNumbersAndBoolean) {
  struct Case {
    const char *name;
    Variant value;
    double asDouble;
    int64_t asInt64;
    bool asBoolean;
    int64_t currencyRaw;
  };
  // Halves go to the even neighbour, for doubles, money and text alike: 2.5 gives 2 and 3.5 gives
  // 4. AsBoolean looks at the value itself, so 0.00004 is true although it is 0 as an integer and
  // as money. The last text is 1.5 ten-thousandths and rounds to 2; no double holds 0.00015
  // exactly, so a detour through one could miss that half.
  const Case cases[] = {
      {"empty", Variant(), 0, 0, false, 0},
      {"true is -1", true, -1, -1, true, -10000},
      {"false", false, 0, 0, false, 0},
      {"integer", 42, 42, 42, true, 420000},
      {"2.5 to even", 2.5, 2.5, 2, true, 25000},
      {"3.5 to even", 3.5, 3.5, 4, true, 35000},
      {"-2.5 to even", -2.5, -2.5, -2, true, -25000},
      {"small double", 0.00004, 0.00004, 0, true, 0},
      {"money 2.5", Currency::FromRaw(25000), 2.5, 2, true, 25000},
      {"money 3.5", Currency::FromRaw(35000), 3.5, 4, true, 35000},
      {"money -0.5", Currency::FromRaw(-5000), -0.5, 0, true, -5000},
      {"money 0.0001", Currency::FromRaw(1), 0.0001, 0, true, 1},
      {"date", TDateTime(45000.75), 45000.75, 45001, true, 450007500},
      {"decimal text", "1,5", 1.5, 2, true, 15000},
      {"integer text", "42", 42, 42, true, 420000},
      {"text with blanks", " 7 ", 7, 7, true, 70000},
      {"zero text", "0", 0, 0, false, 0},
      {"exact money text", "0,00015", 0.00015, 0, true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.AsDouble(), c.asDouble);
    EXPECT_EQ(c.value.AsInt64(), c.asInt64);
    // The integers in the table fit into an int, so the cast loses nothing; values that do not fit
    // are tried in the next test.
    EXPECT_EQ(c.value.AsInteger(), static_cast<int>(c.asInt64));
    EXPECT_EQ(c.value.AsBoolean(), c.asBoolean);
    EXPECT_EQ(c.value.AsCurrency().Raw(), c.currencyRaw);
    if (c.value.VarType() != varString) { // text must be a date to be one
      EXPECT_EQ(c.value.AsDateTime(), TDateTime(c.asDouble));
    }
  }
  // A dollar sign marks hexadecimal digits, so FF is 255.
  EXPECT_EQ(Variant("$FF").AsInteger(), 255);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("false").AsBoolean());
  EXPECT_EQ(Variant("15/03/2024 14:30").AsDateTime(), afternoon);
}

TEST(Variant, ImpossibleConversionsRaiseNamingBothTypes) {
  struct Case {
    Variant value;
    std::function<void(const Variant &)> convert;
    bool overflow;
    const char *message;
  };
  // The conversions drop their result, because only the exception counts here.
  auto asString = [](const Variant &v) { (void)v.AsString(); };
  auto asInteger = [](const Variant &v) { (void)v.AsInteger(); };
  auto asInt64 = [](const Variant &v) { (void)v.AsInt64(); };
  auto asDouble = [](const Variant &v) { (void)v.AsDouble(); };
  auto asBoolean = [](const Variant &v) { (void)v.AsBoolean(); };
  auto asCurrency = [](const Variant &v) { (void)v.AsCurrency(); };
  auto asDateTime = [](const Variant &v) { (void)v.AsDateTime(); };
  // A cast error means that the value has no sense in the target type, an overflow that it is a
  // number out of range: abc against 3000000000, which is above 2147483647. NaN counts as an
  // overflow. The largest Int64 does not fit into money, which stores ten thousand times the value
  // in its raw number.
  const Case cases[] = {
      {Null(), asString, false, "Could not convert variant of type (Null) into type (String)"},
      {Null(), asInteger, false, "Could not convert variant of type (Null) into type (Integer)"},
      {Null(), asInt64, false, "Could not convert variant of type (Null) into type (Int64)"},
      {Null(), asDouble, false, "Could not convert variant of type (Null) into type (Double)"},
      {Null(), asBoolean, false, "Could not convert variant of type (Null) into type (Boolean)"},
      {Null(), asCurrency, false, "Could not convert variant of type (Null) into type (Currency)"},
      {Null(), asDateTime, false, "Could not convert variant of type (Null) into type (Date)"},
      {"abc", asInteger, false, "Could not convert variant of type (String) into type (Integer)"},
      {"abc", asInt64, false, "Could not convert variant of type (String) into type (Int64)"},
      {"", asDouble, false, "Could not convert variant of type (String) into type (Double)"},
      {"sim", asBoolean, false, "Could not convert variant of type (String) into type (Boolean)"},
      {"abc", asCurrency, false, "Could not convert variant of type (String) into type (Currency)"},
      {"31/02/2024", asDateTime, false,
       "Could not convert variant of type (String) into type (Date)"},
      {1e20, asInt64, true, "Overflow while converting variant of type (Double) into type (Int64)"},
      {std::nan(""), asInteger, true,
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {int64_t{3000000000}, asInteger, true,
       "Overflow while converting variant of type (Int64) into type (Integer)"},
      {"3000000000", asInteger, true,
       "Overflow while converting variant of type (String) into type (Integer)"},
      {"1e30", asInt64, true,
       "Overflow while converting variant of type (String) into type (Int64)"},
      {std::numeric_limits<int64_t>::max(), asCurrency, true,
       "Overflow while converting variant of type (Int64) into type (Currency)"},
      {1e20, asCurrency, true,
       "Overflow while converting variant of type (Double) into type (Currency)"},
      {"1e20", asCurrency, true,
       "Overflow while converting variant of type (String) into type (Currency)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.convert(c.value);
      // Reports the missing exception without throwing, so the loop goes on with the next case.
      ADD_FAILURE() << "no exception";
    } catch (const EVariantOverflowError &e) {
      // Both handlers check the flag, so the right message from the wrong exception type still
      // fails.
      EXPECT_TRUE(c.overflow);
      EXPECT_EQ(e.Message(), c.message);
    } catch (const EVariantTypeCastError &e) {
      EXPECT_FALSE(c.overflow);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Variant, HoldsUtf16TextReferencesAndArrays) {
  Variant wide(std::u16string(u"ação 12"));
  // UTF-16 text is a kind of its own, but it converts like other text, to numbers as well.
  EXPECT_EQ(wide.VarType(), varOleStr);
  EXPECT_EQ(wide.AsString(), "ação 12");
  EXPECT_EQ(Variant(std::u16string(u"42")).AsInteger(), 42);
  EXPECT_EQ(Variant("ação").AsUnicodeString(), u"ação");

  auto object = std::make_shared<int>(7);
  Variant reference = Variant::Reference(object);
  EXPECT_EQ(reference.VarType(), varUnknown);
  EXPECT_EQ(std::static_pointer_cast<int>(reference.AsReference()), object);
  EXPECT_EQ(reference, Variant::Reference(object)); // the same object
  // References compare by object and not by content: another int that is also 7 is different.
  EXPECT_NE(reference, Variant::Reference(std::make_shared<int>(7)));
  // An empty Variant gives a null reference, while a number raises.
  EXPECT_EQ(Variant().AsReference(), nullptr);
  EXPECT_THROW(Variant(1).AsReference(), EVariantTypeCastError);
  EXPECT_THROW(reference.AsString(), EVariantTypeCastError);

  Variant bytes = Variant::Array(varByte, 0, {Variant(1), Variant(255)});
  // The kind of an array is the array flag joined with the kind of its items, so a comparison with
  // varArray alone would fail.
  EXPECT_EQ(bytes.VarType(), varArray | varByte);
  EXPECT_EQ(VarTypeAsText(bytes.VarType()), "Array Byte");
  EXPECT_TRUE(bytes.IsArray());
  EXPECT_EQ(bytes.ArrayLowBound(), 0);
  EXPECT_EQ(bytes.ArrayHighBound(), 1);
  EXPECT_EQ(bytes.ArrayItem(1).AsInteger(), 255);
  // Indexes run from the low to the high bound, 0 to 1 here, and the first one beyond either side
  // raises.
  EXPECT_THROW(bytes.ArrayItem(2), EVariantError);
  EXPECT_THROW(bytes.ArrayItem(-1), EVariantError);
  EXPECT_THROW(bytes.AsInteger(), EVariantTypeCastError);
  EXPECT_EQ(bytes, Variant::Array(varByte, 0, {Variant(1), Variant(255)}));
  // The low bound is part of the value: the same items starting at 1 make a different array.
  EXPECT_NE(bytes, Variant::Array(varByte, 1, {Variant(1), Variant(255)}));
  Variant empty = Variant::Array(varByte, 0, {});
  // The high bound is the low bound plus the count less 1, so without items it lies below the low
  // bound, and a loop from low to high does not run.
  EXPECT_EQ(empty.ArrayHighBound(), -1);
  EXPECT_THROW(Variant(1).ArrayLowBound(), EVariantError);
}
