/*
 * Checks the two stages that turn an expression's text into something to evaluate. The tokenizer
 * cuts the text into typed tokens, and the parser reorders them into a postfix list in which
 * operands come before their operator. Render writes that list back as plain text so that
 * precedence can be compared at a glance. One parser serves many texts in a row, also after a
 * refused one, so a Parse must not depend on what the previous one left behind.
 */
#include <gtest/gtest.h>

#include "db/core/expression_parser.h"
#include "db/core/tests/dialect_checks.h"
#include "platform/runtime/exception.h"

#include <memory>
#include <string>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::testing;

TEST(DbExpressionTokenizer, CutsTokensAsTheExpressionLanguageSays) {
  TDbExpressionTokenizer t;
  // Drops end-of-text and whitespace tokens, so the expected lists name only what carries meaning.
  constexpr TDbTokenOptions kBare = toSkipEOF | toSkipWhitespaces;
  CheckTokens(t, {
                     {"codigomodelo = 65", kBare, "[codigomodelo]W [=]S [65]I"},
                     {"a<=b>=c<>d!=e", kBare, "[a]W [<=]S [b]W [>=]S [c]W [<>]S [d]W [!=]S [e]W"},
                     {"!x", kBare, "[!]S [x]W"},
                     {"and Like IS null True", kBare, "[and]K [Like]K [IS]K [null]K [True]K"},
                     {"$a b$", kBare, "[$]S [a]W [b]W [$]S"},
                     {"ação_1", kBare, "[ação_1]W"},
                     {"1.5e3 1E-2 .5 7 2.", kBare, "[1.5e3]F [1E-2]F [.5]F [7]I [2.]F"},
                     {"1ex", kBare, "[1]I [ex]W"},
                     {"1e", kBare, "[1]I [e]W"},
                     {".", kBare, "[.]S"},
                     {"'it''s'", kBare, "['it''s']Q"},
                     {"'it''s'", kBare | toDecodeStrings, "[it''s]Q"},
                     {"'a\\'b' x", kBare, "['a\\'b']Q [x]W"},
                     {"'a\\'b\\n'", kBare | toDecodeStrings, "[a'b\n]Q"},
                     {"\"Razao Social\"", kBare | toDecodeStrings, "[Razao Social]W"},
                     {"'open", kBare, "['open]Q"},
                     {"a /* c */ / b", kBare, "[a]W [/* c */]C [/]S [b]W"},
                     {"a /* c */ b", kBare | toSkipComments, "[a]W [b]W"},
                 });
  TDbExpressionQuoteState quote;
  // Encoding escapes the inner quote with a backslash, although decoding also accepts a doubled
  // quote. With a backtick as the quote character the text comes back unchanged.
  EXPECT_EQ(quote.EncodeString("it's", '\''), "'it\\'s'");
  EXPECT_EQ(quote.EncodeString("x", '`'), "x");
}

namespace {
// The postfix list as text: names and constants as written (texts in single
// quotes, functions followed by "()"), operators as their symbols.
std::string Render(const TDbExpressionTokenList &tokens) {
  using enum TDbExpressionTokenType;
  // Indexed by the token type's number, so the order must match the enum. "!=" and "<>" share one
  // type, which is why "x != 1" renders as "x 1 <>".
  static const char *const names[] = {
      "?",  "(",    ")",   "[",    "]",        "+",       "-",           "*",   "/",  "%",
      "^",  "=",    "<>",  ">",    "<",        ">=",      "<=",          "AND", "OR", "XOR",
      "IS", "NULL", "NOT", "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL", ",",   "NEG"};
  std::string out;
  for (const TDbExpressionToken &token : tokens) {
    if (!out.empty())
      out += ' ';
    const std::string text = SoftVariantManager()->GetAsString(token.Value);
    switch (token.TokenType) {
    case ttVariable:
      out += text;
      break;
    case ttFunction:
      out += text + "()";
      break;
    case ttConstant:
      // Quotes keep a text constant apart from a name or number with the same characters.
      out += token.Value.VType == TDbVariantType::vtString ? "'" + text + "'" : text;
      break;
    default:
      out += names[static_cast<int>(token.TokenType)];
    }
  }
  return out;
}

// Gives the parser a tokenizer of its own, so tests share no state.
std::unique_ptr<TDbExpressionParser> NewParser() {
  return std::make_unique<TDbExpressionParser>(std::make_shared<TDbExpressionTokenizer>());
}
} // namespace

TEST(DbExpressionParser, WritesThePostfixListByPrecedence) {
  struct Case {
    const char *text;
    const char *postfix;
  };
  // In "1 + 2 * 3 ^ 2" the power is applied first, then the product, then the sum. A leading minus
  // binds tighter than the power, so "-2^2" squares -2. OR and XOR share a level and go left to
  // right, below AND. A call writes its arguments, then their count, then the function: in "1 2 3
  // 3 MAX()" the second 3 is the count, and PI() gets a 0. A unary plus leaves no token.
  const Case cases[] = {
      {"codigomodelo = 65", "codigomodelo 65 ="},
      {"a <> 1 AND NOT b = 2", "a 1 <> b 2 = NOT AND"},
      {"a OR b AND c XOR d", "a b OR c AND d XOR"},
      {"1 + 2 * 3 ^ 2", "1 2 3 2 ^ * +"},
      {"8 - 3 - 2", "8 3 - 2 -"},
      {"(1 + 2) * 3", "1 2 + 3 *"},
      {"-2^2", "2 NEG 2 ^"},
      {"+a % 2", "a 2 %"},
      {"x IS NOT NULL", "x IS NOT NULL"},
      {"x IS NULL OR y", "x IS NULL y OR"},
      {"x NOT LIKE 'A*'", "x 'A*' NOT LIKE"},
      {"nome LIKE 'A*' = TRUE", "nome 'A*' LIKE TRUE ="},
      {"MAX(1, 2, 3)", "1 2 3 3 MAX()"},
      {"PI()", "0 PI()"},
      {"IIF(a > 1, 'x', FALSE)", "a 1 > 'x' FALSE 3 IIF()"},
      {"1.5e3 + .5", "1500 0.5 +"},
      {"x != 1", "x 1 <>"},
      {"   ", ""},
      {"a /* note */ + 1", "a 1 +"},
  };
  auto parser = NewParser();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    parser->Parse(c.text);
    EXPECT_EQ(Render(parser->GetResultTokens()), c.postfix);
  }
}

TEST(DbExpressionParser, ListsEachNameOnceInOrderOfAppearance) {
  auto parser = NewParser();
  parser->Parse("  Codigo = 1 OR MAX(codigo, Serie) > CODIGO  ");
  // The stored expression has lost its outer blanks but keeps its inner spacing and case.
  EXPECT_EQ(parser->GetExpression(), "Codigo = 1 OR MAX(codigo, Serie) > CODIGO");
  // Duplicates are found without regard to case and the first spelling stays. Function names are
  // listed along with the variables.
  EXPECT_EQ(parser->GetVariables(), (std::vector<std::string>{"Codigo", "MAX", "Serie"}));

  parser->Parse("x + 1");
  // Names from the previous text are gone: a Parse starts its lists anew.
  EXPECT_EQ(parser->GetVariables(), std::vector<std::string>{"x"});
  parser->Clear();
  EXPECT_TRUE(parser->GetVariables().empty());
  EXPECT_TRUE(parser->GetResultTokens().empty());
  EXPECT_EQ(parser->GetExpression(), "");
}

TEST(DbExpressionParser, RefusesBadTextsWithTheirMessages) {
  struct Case {
    const char *text;
    const char *message;
  };
  // "Syntax error near" quotes the offending token's value, which for a text is the decoded form:
  // 'x' is reported as x. A symbol the tokenizer can cut but the language lacks, such as ";" or a
  // lone "!", is reported as unknown.
  const Case cases[] = {
      {"NOT NOT a", "Syntax error"},
      {"(a", "Unexpected end of expression"},
      {"(a b", ") expected"},
      {"a b", "Syntax error near \"b\""},
      {"a = 1 'x'", "Syntax error near \"x\""},
      {"a = 1 )", "Syntax error near \"\""}, // operators carry no value
      {".", "Unknown symbol \".\""},
      {"a != b ! c", "Unknown symbol \"!\""},
      {"a ; b", "Unknown symbol \";\""},
      {"a [1]", "Syntax error near \"\""},
      {"a =", "Unexpected end of expression"},
      {"-", "Unexpected end of expression"},
      {"MAX(1, 2", "Unexpected end of expression"},
      {"MAX(1 2)", ") expected"},
      {"a AND", "Unexpected end of expression"},
      {"* 2", "Syntax error"},
  };
  auto parser = NewParser();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parser->Parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const TDbParseError &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(DbExpressionParser, AnIntegerBeyond32BitsIsAConversionError) {
  auto parser = NewParser();
  // 9876543210 is above 2147483647, the largest 32-bit integer. That largest value itself is still
  // accepted, as the next text shows.
  EXPECT_THROW(parser->Parse("a = 9876543210"), runtime::EConvertError);
  parser->Parse("a = 2147483647");
  EXPECT_EQ(Render(parser->GetResultTokens()), "a 2147483647 =");
}
