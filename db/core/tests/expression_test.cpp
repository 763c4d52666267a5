/*
 * Checks the evaluation of whole expressions, from setting a text to reading the value. Setting a
 * text parses it and, with auto-variables on, adds the names it finds to the default variables as
 * nulls; the caller then fills them in and evaluates as often as needed. Operators work through a
 * variant manager that can be exchanged, and variables, functions and stack can be passed in for
 * one evaluation. Missing names are reported at evaluation, not when the text is set.
 */
#include <gtest/gtest.h>

#include "db/core/expression.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <string>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;

namespace {
TDbVariant Integer(int64_t value) {
  TDbVariant v;
  DefaultVariantManager()->SetAsInteger(v, value);
  return v;
}

TDbVariant String(const std::string &value) {
  TDbVariant v;
  DefaultVariantManager()->SetAsString(v, value);
  return v;
}

// The evaluated value's text through the lenient manager, "" for null.
std::string Text(const TDbVariant &value) {
  return SoftVariantManager()->GetAsString(value);
}
} // namespace

TEST(DbExecutionStack, GrowsByAHundredAndReadsFromTheTop) {
  TDbExecutionStack stack;
  EXPECT_EQ(stack.GetCapacity(), 100);
  // One push more than the starting capacity of 100 forces a single growth, to 200.
  for (int i = 1; i <= 101; ++i)
    stack.Push(Integer(i));
  EXPECT_EQ(stack.GetCapacity(), 200);
  EXPECT_EQ(stack.GetCount(), 101);
  // Parameters are counted from the top down: 0 is the last value pushed, 101, and 100 is the
  // first, 1. With 101 values, index 101 is already out of range.
  EXPECT_EQ(stack.GetParameter(0).VInteger, 101);
  EXPECT_EQ(stack.GetParameter(100).VInteger, 1);
  EXPECT_THROW(stack.GetParameter(101), TDbExpressionError);
  EXPECT_EQ(stack.Pop().VInteger, 101);
  EXPECT_EQ(stack.Pop().VInteger, 100);

  stack.Clear();
  EXPECT_EQ(stack.GetCapacity(), 200); // cleared, not reallocated
  try {
    stack.Pop();
    ADD_FAILURE() << "popped an empty stack";
  } catch (const TDbExpressionError &e) {
    EXPECT_STREQ(e.what(), "Stack is empty");
  }
}

TEST(DbExpression, EvaluatesTheFilterOfTheInvoiceGrid) {
  TDbExpression expression("codigomodelo = 65");
  auto variables = expression.GetDefaultVariables();
  // The constructor already parses its text, so the name exists before the first Evaluate.
  ASSERT_EQ(variables->GetCount(), 1); // made by the expression, null
  EXPECT_EQ(variables->GetValue(0).VType, TDbVariantType::vtNull);

  variables->SetValue(0, Integer(65));
  // The text is parsed once; later evaluations read the variable's current value, so changing it
  // needs no new SetExpression.
  EXPECT_EQ(Text(expression.Evaluate()), "TRUE");
  variables->SetValue(0, Integer(55));
  EXPECT_EQ(Text(expression.Evaluate()), "FALSE");
  variables->SetValue(0, String("65")); // a char(2) column
  EXPECT_EQ(Text(expression.Evaluate()), "TRUE");

  // A new text keeps the values of the names it shares with the old one.
  variables->SetValue(0, Integer(65));
  expression.SetExpression("CodigoModelo <> 65 OR serie = 1");
  // The shared name stays at index 0 and the new one is appended. With codigomodelo at 65 the left
  // comparison is false, so the TRUE below comes from serie alone.
  ASSERT_EQ(variables->GetCount(), 2);
  EXPECT_EQ(variables->GetValueByName("codigomodelo").VInteger, 65);
  EXPECT_EQ(variables->GetName(1), "SERIE");
  variables->SetValueByName("serie", Integer(1));
  EXPECT_EQ(Text(expression.Evaluate()), "TRUE");
}

TEST(DbExpression, AppliesTheOperatorsThroughTheVariantManager) {
  struct Case {
    const char *text;
    const char *value;
  };
  // Two integers divide as integers, so 7 / 2 is 3, while 7.0 / 2 is 3.5. A text on the left of +
  // joins: 'a' + 1 is a1. LIKE ignores case; * takes any run of characters and ? exactly one, so
  // 'abc' does not match 'a?'. NOT applies after the comparison: with x at 3, NOT x = 3 is NOT
  // TRUE.
  const Case cases[] = {
      {"-2^2", "4"},
      {"2 + 3 * 4", "14"},
      {"(2 + 3) * 4", "20"},
      {"7 % 4", "3"},
      {"7 / 2", "3"},
      {"7.0 / 2", "3.5"},
      {"10 - 2 - 3", "5"},
      {"-x", "-3"},
      {"'a' + 1", "a1"},
      {"'abc' LIKE 'A*'", "TRUE"},
      {"'abc' LIKE 'a?'", "FALSE"},
      {"'abc' NOT LIKE 'A?C'", "FALSE"},
      {"x IS NULL", "FALSE"},
      {"nada IS NULL", "TRUE"},
      {"nada IS NOT NULL", "FALSE"},
      {"x > 2 AND x <= 3", "TRUE"},
      {"x >= 4 OR x < 3", "FALSE"},
      {"TRUE XOR TRUE", "FALSE"},
      {"NOT x = 3", "FALSE"},
      {"x != 3", "FALSE"},
      {"UPPER(CONCAT('a', x)) = 'A3'", "TRUE"},
      {"MAX(x, 10) - MIN(x, 10)", "7"},
  };
  TDbExpression expression;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    expression.SetExpression(c.text);
    // Set after the text in each round; rows that do not mention x simply gain an unused variable.
    // The name nada is never given a value, so it stays null for the IS NULL rows.
    expression.GetDefaultVariables()->SetValueByName("x", Integer(3));
    EXPECT_EQ(Text(expression.Evaluate()), c.value);
  }
}

TEST(DbExpression, ReportsWhatCannotBeEvaluated) {
  TDbExpression expression;
  try {
    expression.Evaluate(); // nothing parsed: no value to answer
    ADD_FAILURE() << "evaluated";
  } catch (const TDbExpressionError &e) {
    EXPECT_STREQ(e.what(), "Internal error");
  }

  // Must come before the text is set, because that is when variables are made. Otherwise Serie
  // would exist as a null and nothing would be reported.
  expression.SetAutoVariables(false);
  expression.SetExpression("Serie = 1");
  try {
    expression.Evaluate();
    ADD_FAILURE() << "evaluated";
  } catch (const TDbExpressionError &e) {
    // The name is quoted as spelled in the text, not in the upper case of the variables list.
    EXPECT_STREQ(e.what(), "Variable \"Serie\" was not found");
  }

  expression.SetExpression("NADA(1)");
  try {
    expression.Evaluate();
    ADD_FAILURE() << "evaluated";
  } catch (const TDbExpressionError &e) {
    EXPECT_STREQ(e.what(), "Function \"NADA\" was not found");
  }

  expression.SetExpression("1 / 0");
  EXPECT_THROW(expression.Evaluate(), runtime::EDivByZero);
  // The lenient manager reads a text that is no number as 0; the strict one
  // refuses it, and its error comes through.
  expression.SetExpression("SQR('abc')");
  EXPECT_EQ(Text(expression.Evaluate()), "0");
  // Only the manager changes: the text already parsed is evaluated again under the strict rules.
  expression.SetVariantManager(DefaultVariantManager());
  EXPECT_THROW(expression.Evaluate(), EDbVariantException);
}

TEST(DbExpression, EvaluatesOverOtherListsAndOneStack) {
  TDbExpression expression("a + b");
  TDbVariablesList row;
  // Fills a list of the caller's with the expression's names. The expression's own list holds the
  // same names, still null.
  expression.CreateVariables(row);
  ASSERT_EQ(row.GetCount(), 2);
  row.SetValueByName("a", Integer(2));
  row.SetValueByName("b", Integer(5));
  TDbExecutionStack stack;
  stack.Push(Integer(99)); // left over from elsewhere: cleared first
  EXPECT_EQ(Text(expression.Evaluate4(row, *expression.GetDefaultFunctions(), stack)), "7");
  // The result is popped too. Had the 99 not been cleared first, one value would remain here.
  EXPECT_EQ(stack.GetCount(), 0);
  EXPECT_EQ(Text(expression.Evaluate2(row)), "7");
  EXPECT_EQ(Text(expression.Evaluate()), ""); // its own variables are null

  // With an empty function list even a built-in is unknown, although the default list still has
  // ABS.
  TDbFunctionsList none;
  expression.SetExpression("ABS(a)");
  EXPECT_THROW(expression.Evaluate3(row, none), TDbExpressionError);

  expression.Clear();
  EXPECT_EQ(expression.GetExpression(), "");
  // Clearing drops the default variables along with the text.
  EXPECT_EQ(expression.GetDefaultVariables()->GetCount(), 0);
}

TEST(DbExpression, EvaluatesOverTheDefaultListsItIsGiven) {
  TDbExpression expression;
  EXPECT_TRUE(expression.GetAutoVariables());
  auto variables = std::make_shared<TDbVariablesList>();
  variables->Add("preco", Integer(5));
  // Given before the text is set, so that the names found there go into this list.
  expression.SetDefaultVariables(variables);
  expression.SetExpression("preco * qtd");
  // Auto-variables add the new name to the given list, null until set.
  ASSERT_EQ(variables->FindByName("qtd"), 1);
  EXPECT_EQ(variables->GetValue(1).VType, TDbVariantType::vtNull);
  variables->SetValueByName("qtd", Integer(3));
  // 5 * 3: the value stored before the list was handed over is used as it is.
  EXPECT_EQ(Text(expression.Evaluate()), "15");

  expression.SetAutoVariables(false);
  EXPECT_FALSE(expression.GetAutoVariables());
  expression.SetExpression("desconto + 1");
  // With the flag off the text is still accepted; its unknown name is just not added.
  EXPECT_EQ(variables->FindByName("desconto"), -1);

  expression.SetDefaultFunctions(std::make_shared<TDbFunctionsList>());
  // Accepted without error, since whether a function exists is asked only at evaluation.
  expression.SetExpression("ABS(preco)");
  EXPECT_EQ(vekt::testing::MessageOf<TDbExpressionError>([&] { expression.Evaluate(); }),
            "Function \"ABS\" was not found");
}
} // namespace VEKT_UNITY_ID
} // namespace
