/*
 * Pins down how SQLite text is cut into tokens and what the statement analyser reads from a
 * SELECT. Table rows pair an input with its expected result in a compact text form, which the
 * shared CheckTokens and CheckAnalyser helpers compare. The analyser is handed a tokenizer, so a
 * change in the cutting can show up in both tests.
 */
#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/drivers/sqlite/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::sqlite;
using namespace vekt::db::testing;

// Drops the closing end token. The row with options 0 keeps it, hence its trailing []E.
constexpr TDbTokenOptions kBare = toSkipEOF;

// Tokens are written as [value] plus a kind letter. An unclosed quote or block comment runs to the
// end of the text. A line comment ends at \n alone, so a \r stays inside it. An exponent needs
// digits: 1e+5 is one float, but 1ex splits into 1 and the word ex.
TEST(DbSQLiteTokenizer, CutsTokensAsTheLibraryDoes) {
  TDbSQLiteTokenizer t;
  CheckTokens(t, {
                     {"a==b", kBare, "[a]W [==]S [b]W"},
                     {"a||b", kBare, "[a]W [||]S [b]W"},
                     {"a<<2", kBare, "[a]W [<<]S [2]I"},
                     {"a>>2", kBare, "[a]W [>>]S [2]I"},
                     {"a!=b<>c<=d>=e", kBare, "[a]W [!=]S [b]W [<>]S [c]W [<=]S [d]W [>=]S [e]W"},
                     {"a=b", kBare, "[a]W [=]S [b]W"},
                     {"[order details]", kBare, "[[order details]]W"},
                     {"[order details]", kBare | toDecodeStrings, "[order details]W"},
                     {"\"a b\" 'it''s'", kBare | toDecodeStrings, "[a b]W [ ]_ [it's]Q"},
                     {"'abc", kBare, "['abc]Q"},
                     {"`a?` `a--b`", kBare, "[`a?`]W [ ]_ [`a--b`]W"},
                     {"`a``b`", kBare | toDecodeStrings, "[a`b]W"},
                     {"t.e-- ?\nx", kBare, "[t]W [.]S [e]W [-- ?]C [\n]_ [x]W"},
                     {"-- c\nx", kBare, "[-- c]C [\n]_ [x]W"},
                     {"-- c\rx\r\ny", kBare, "[-- c\rx\r]C [\n]_ [y]W"},
                     {"/* c */x /* y", kBare, "[/* c */]C [x]W [ ]_ [/* y]C"},
                     {"a-b a/b", kBare, "[a]W [-]S [b]W [ ]_ [a]W [/]S [b]W"},
                     {"$ a$b", kBare, "[$]S [ ]_ [a]W [$]S [b]W"},
                     {"@x #y", kBare, "[@]S [x]W [ ]_ [#]S [y]W"},
                     {".5 . 1e+5 1ex 0x1F", toSkipWhitespaces | kBare,
                      "[.5]F [.]S [1e+5]F [1]F [ex]W [0]I [x1F]W"},
                     {"ação", kBare, "[a]W [ç]S [ã]S [o]W"},
                     {"like NULL", kBare, "[like]K [ ]_ [NULL]K"},
                     {"a \t\n b", toUnifyWhitespaces | kBare, "[a]W [ ]_ [b]W"},
                     {"x = ?", 0, "[x]W [ ]_ [=]S [ ]_ [?]S []E"},
                 });
  // An inner backquote is doubled, while a closing bracket inside a bracketed name is left single.
  EXPECT_EQ(t.GetQuoteState()->EncodeString("a`b", '`'), "`a``b`");
  EXPECT_EQ(t.GetQuoteState()->EncodeString("a]b", '['), "[a]b]");
}

// A column written with its table gains that table after the @. A bare column stays without one,
// even when FROM names a single table. ALL appears neither among the clauses nor among the
// columns.
TEST(DbSQLiteStatementAnalyser, ReadsLimitOffsetAndJoins) {
  TDbSQLiteTokenizer tokenizer;
  TDbSQLiteStatementAnalyser analyser;
  CheckAnalyser(
      analyser, tokenizer,
      {
          {"SELECT * FROM t LIMIT 10 OFFSET 5", "SELECT|FROM|LIMIT|OFFSET", "*", "t", "t.*@t"},
          {"SELECT ALL t1.a, [b c] FROM t1 CROSS JOIN t2 FULL OUTER JOIN t3 USING (id)",
           "SELECT|FROM", "t1.a; [b c]", "t1; t2; t3", "t1.a@t1; [b c]"},
          {"select a from t -- note\nwhere b = 'x' group by a having count(*) > 1",
           "SELECT|FROM|WHERE|GROUP*BY|HAVING", "a", "t", "a"},
      });
}
