/*
 * Checks the functions an expression can call and the lists that hold functions and variables.
 * Most tests put a text such as "MAX(1, 2)" into a TDbExpression, evaluate it and compare the
 * result's kind and text, or the exception raised. Argument counts and domains are judged at
 * evaluation, so the text is set outside the guarded call. The list tests work on names directly:
 * lookups ignore case, a variable added twice is refused, and a function added twice is ignored.
 */
#include <gtest/gtest.h>

#include "db/core/expression.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace vekt;
using namespace vekt::db;

namespace {
// The value of \p text over \p expression's default lists, as its kind's
// letter and its text: "I:1", "F:2.5", "S:abc", "B:TRUE", "N:".
std::string Show(TDbExpression &expression, const std::string &text) {
  // Replaces whatever text the expression held, so one object can serve a whole table of cases.
  expression.SetExpression(text);
  TDbVariant value = expression.Evaluate();
  static const char kinds[] = "NBIFSUDPX";
  // The kind's number is the index into the letters, so their order must follow the enum's: an
  // integer is number 2 and shows as I. A kind inserted in the middle of the enum would shift the
  // letters after it.
  return std::string(1, kinds[static_cast<int>(value.VType)]) + ":" +
         SoftVariantManager()->GetAsString(value);
}

TDbVariant Integer(int64_t value) {
  TDbVariant v;
  DefaultVariantManager()->SetAsInteger(v, value);
  return v;
}
} // namespace

TEST(DbDefaultFunctionsList, HoldsTheBuiltInsInOrder) {
  TDbDefaultFunctionsList functions;
  // Positions matter here as well as names, because GetName and FindByName both speak in indexes
  // from 0 to 27.
  const char *const names[] = {"TIME",  "EMPTY", "MIN",   "MAX",   "IIF",    "SUM",    "E",
                               "PI",    "RND",   "ABS",   "ACOS",  "ASIN",   "ATAN",   "CEIL",
                               "FLOOR", "COS",   "SIN",   "TAN",   "EXP",    "LOG",    "LOG10",
                               "ROUND", "SQR",   "UPPER", "LOWER", "CONCAT", "SUBSTR", "STRPOS"};
  ASSERT_EQ(functions.GetCount(), 28);
  for (int i = 0; i < 28; ++i)
    EXPECT_EQ(functions.GetName(i), names[i]);
  EXPECT_EQ(functions.FindByName("strPos"), 27);
  // Absence is -1 because 0 is a real position, that of TIME.
  EXPECT_EQ(functions.FindByName("NOPE"), -1);
}

TEST(DbDefaultFunctionsList, ComputeTheirResults) {
  struct Case {
    const char *text;
    const char *value;
  };
  // The kind letter catches conversions that the text alone would hide. MAX(1.5, 2) gives I:2
  // because the winning argument comes back as it was passed. ROUND takes halves to the even
  // neighbour, so 2.5 gives 2 and 3.5 gives 4. SUBSTR and STRPOS count from 1: 'ca' in 'abcabc' is
  // at 3, and 0 means not found. A SUBSTR start of 0 reads from the first character, and a length
  // past the end is cut. EMPTY is true for null only, not for '' or 0.
  const Case cases[] = {
      {"MIN(3, 1, 2)", "I:1"},
      {"MAX(3, 7, 2)", "I:7"},
      {"MAX(1, 2)", "I:2"},
      {"MIN(2, '10')", "I:2"},       // compared as the first argument's kind
      {"MIN('b', 'a', 'B')", "S:a"}, // ties keep the earlier choice
      {"MAX(1.5, 2)", "I:2"},        // the argument itself, not converted
      {"IIF(1 > 2, 'a', 5)", "I:5"}, // the third argument unconverted
      {"IIF(TRUE, 'a', 5)", "S:a"},
      {"IIF('T', 1, 2)", "I:1"},
      {"SUM(1, 2, 3)", "I:6"},
      {"SUM('a', 1, 2)", "S:a12"},
      {"SUM(1.5, 2)", "F:3.5"},
      {"ABS(-5)", "I:5"},
      {"ABS(-2.5)", "F:2.5"},
      {"ABS('-x')", "S:-x"},
      {"ROUND(2.5)", "I:2"},
      {"ROUND(3.5)", "I:4"},
      {"ROUND(-2.5)", "I:-2"},
      {"ROUND('2.6')", "I:3"},
      {"CEIL(1.2)", "I:2"},
      {"FLOOR(-1.2)", "I:-2"},
      {"SQR(16)", "F:4"},
      {"LOG(1)", "F:0"},
      {"LOG10(1000)", "F:3"},
      {"EXP(0)", "F:1"},
      {"ACOS(1)", "F:0"},
      {"ASIN(0)", "F:0"},
      {"ATAN(0)", "F:0"},
      {"COS(0)", "F:1"},
      {"SIN(0)", "F:0"},
      {"TAN(0)", "F:0"},
      {"UPPER('ação x')", "S:AÇÃO X"},
      {"LOWER('ÉÀ Ÿ')", "S:éà ÿ"},
      {"CONCAT('a', 1, 'b')", "S:a1b"},
      {"SUBSTR('abcde', 2, 3)", "S:bcd"},
      {"SUBSTR('abc', 2, 10)", "S:bc"},
      {"SUBSTR('abc', 5, 1)", "S:"},
      {"SUBSTR('abc', 0, 2)", "S:ab"},
      {"SUBSTR('abc', 2, -1)", "S:"},
      {"STRPOS('abcabc', 'ca')", "I:3"},
      {"STRPOS('abc', 'x')", "I:0"},
      {"STRPOS('abc', '')", "I:0"},
      {"EMPTY(nothing)", "B:TRUE"},
      {"EMPTY('')", "B:FALSE"},
      {"EMPTY(0)", "B:FALSE"},
  };
  // Shared by all rows. The name in EMPTY(nothing) is created as a null variable when the text is
  // set, and no row gives it a value.
  TDbExpression expression;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Show(expression, c.text), c.value);
  }
}

TEST(DbDefaultFunctionsList, ConstantsAreFullPrecision) {
  TDbExpression expression("PI()");
  // An exact comparison in long double: where that type is wider than double, a constant that had
  // passed through double would fail.
  EXPECT_EQ(expression.Evaluate().VFloat, 3.141592653589793238462643383279502884L);
  expression.SetExpression("E()");
  EXPECT_EQ(expression.Evaluate().VFloat, std::exp(1.0L));
  expression.SetExpression("ASIN(1) * 2 - PI()");
  // ASIN(1) is half of pi, so the difference is only rounding error and needs a tolerance instead
  // of equality.
  EXPECT_NEAR(static_cast<double>(expression.Evaluate().VFloat), 0, 1e-15);
}

TEST(DbDefaultFunctionsList, TimeReadsTheClock) {
  // Fixes the local zone while the test runs, so the expected hour does not depend on the
  // machine's settings.
  runtime::TimeZoneScope zone("America/Sao_Paulo");
  runtime::FakeClock clock(runtime::TDateTime(46000.5)); // UTC noon
  runtime::ScopedClock scoped(clock);
  TDbExpression expression("TIME()");
  TDbVariant value = expression.Evaluate();
  ASSERT_EQ(value.VType, TDbVariantType::vtDateTime);
  // Three hours are 3/24 = 0.125 of a day, so 46000.5 becomes 46000.375, which is 09:00.
  EXPECT_DOUBLE_EQ(value.VDateTime.Value(), 46000.5 - 3.0 / 24); // local time, UTC-3
}

TEST(DbDefaultFunctionsList, RndDrawsFractionsBelowOne) {
  TDbExpression expression("RND()");
  // Collects distinct draws: a generator stuck on one value would leave a single element, while
  // the bound of 45 out of 50 tolerates a few repeats.
  std::set<long double> seen;
  for (int i = 0; i < 50; ++i) {
    TDbVariant value = expression.Evaluate();
    ASSERT_EQ(value.VType, TDbVariantType::vtFloat);
    EXPECT_GE(value.VFloat, 0);
    EXPECT_LT(value.VFloat, 1);
    seen.insert(value.VFloat);
  }
  EXPECT_GT(seen.size(), 45u);
}

TEST(DbDefaultFunctionsList, RefuseWrongCountsAndArgumentsOutsideTheirDomain) {
  struct Case {
    const char *text;
    const char *message; // for TDbExpressionError
  };
  // Two arguments are enough for MAX, as MAX(1, 2) in the earlier table shows; one or none brings
  // this message. Functions with a fixed count report both the expected and the found number.
  const Case counts[] = {
      {"MAX(1)", "More than two parameters are expected"},
      {"CONCAT('a')", "More than two parameters are expected"},
      {"SUM()", "More than two parameters are expected"},
      {"IIF(1, 2)", "3 parameters were expected but 2 were found"},
      {"PI(1)", "0 parameters were expected but 1 were found"},
      {"SQR(1, 2)", "1 parameters were expected but 2 were found"},
  };
  TDbExpression expression;
  for (const Case &c : counts) {
    SCOPED_TRACE(c.text);
    // Outside the try: a wrong count is no parse error, so an exception thrown here would fail the
    // test.
    expression.SetExpression(c.text);
    try {
      expression.Evaluate();
      ADD_FAILURE() << "evaluated";
    } catch (const TDbExpressionError &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  for (const char *text : {"ACOS(2)", "ASIN(-1.5)", "LOG(-1)", "LOG10(-2)", "SQR(-1)"}) {
    SCOPED_TRACE(text);
    expression.SetExpression(text);
    EXPECT_THROW(expression.Evaluate(), runtime::EInvalidOp);
  }
  // Zero is told apart from negative arguments: the logarithm has a pole there, reported as a
  // division by zero and not as an invalid operation.
  for (const char *text : {"LOG(0)", "LOG10(0)"}) {
    SCOPED_TRACE(text);
    expression.SetExpression(text);
    EXPECT_THROW(expression.Evaluate(), runtime::EZeroDivide);
  }
  // e to the 100000th is about 10 to the 43429th, beyond even an 80-bit long double.
  expression.SetExpression("EXP(100000)");
  EXPECT_THROW(expression.Evaluate(), runtime::EOverflow);
  // CEIL answers an integer, and 1E30 is far above the 64-bit limit of about 9.22E18.
  expression.SetExpression("CEIL(1E30)");
  EXPECT_THROW(expression.Evaluate(), runtime::EInvalidOp);

  expression.SetExpression("ABS(n)");
  // The lowest 64-bit integer has no positive counterpart, since the range ends at
  // 9223372036854775807. It goes in through a variable because the parser refuses integer literals
  // beyond 32 bits.
  expression.GetDefaultVariables()->SetValueByName("n",
                                                   Integer(std::numeric_limits<int64_t>::min()));
  EXPECT_THROW(expression.Evaluate(), runtime::EIntOverflow);
}

TEST(DbVariablesList, FindsNamesInAnyCase) {
  TDbVariablesList variables;
  variables.Add("codigoModelo", Integer(65));
  // Names are stored in upper case, whatever the spelling at Add.
  EXPECT_EQ(variables.GetName(0), "CODIGOMODELO");
  for (const char *name : {"codigomodelo", "CODIGOMODELO", "CodigoModelo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(variables.FindByName(name), 0);
    EXPECT_EQ(variables.GetValueByName(name).VInteger, 65);
  }
  try {
    variables.Add("CodigoModelo", TDbVariant());
    ADD_FAILURE() << "added twice";
  } catch (const runtime::Exception &e) {
    // The message quotes the name as the caller wrote it, not the stored upper-case form.
    EXPECT_STREQ(e.what(), "Variable \"CodigoModelo\" already exists");
  }
  // Reading an absent name gives null instead of an exception and does not add the name: the count
  // below is 2 only after serie is set.
  EXPECT_EQ(variables.GetValueByName("serie").VType, TDbVariantType::vtNull);
  variables.SetValueByName("serie", Integer(1)); // absent: added
  variables.SetValueByName("SERIE", Integer(2)); // present: set
  ASSERT_EQ(variables.GetCount(), 2);
  EXPECT_EQ(variables.GetValue(1).VInteger, 2);

  // Only the values go; names and positions stay, so indexes held by callers remain valid.
  variables.ClearValues();
  EXPECT_EQ(variables.GetCount(), 2);
  EXPECT_EQ(variables.GetValue(0).VType, TDbVariantType::vtNull);
  variables.Remove("codigomodelo");
  // Removing an unknown name does nothing.
  variables.Remove("absent");
  ASSERT_EQ(variables.GetCount(), 1);
  // Removal closes the gap: SERIE moves from index 1 to 0.
  EXPECT_EQ(variables.GetName(0), "SERIE");
  variables.Clear();
  EXPECT_EQ(variables.GetCount(), 0);
}

TEST(DbFunctionsList, AddingANameTwiceKeepsTheFirstAndRemovedFunctionsFailAtEvaluation) {
  TDbExpression expression("MAX(1, 2)");
  auto functions = expression.GetDefaultFunctions();
  auto original = functions->GetFunction(functions->FindByName("MAX"));
  TDbDefaultFunctionsList other;
  // Unlike the variables list, a duplicate name raises nothing here; the pointer comparison below
  // proves that the first object stayed.
  functions->Add(other.GetFunction(other.FindByName("max")));
  EXPECT_EQ(functions->GetCount(), 28);
  EXPECT_EQ(functions->GetFunction(functions->FindByName("MAX")), original);

  // The text is already parsed at this point. Functions are looked up by name during evaluation,
  // so the removal shows only when Evaluate runs.
  functions->Remove("max");
  EXPECT_EQ(functions->GetCount(), 27);
  try {
    expression.Evaluate();
    ADD_FAILURE() << "evaluated";
  } catch (const TDbExpressionError &e) {
    EXPECT_STREQ(e.what(), "Function \"MAX\" was not found");
  }
}
