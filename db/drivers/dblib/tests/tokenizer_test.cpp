/*
 * Runs SQL snippets through the Sybase tokenizer and statement analyser and compares the results
 * with compact text. The first test looks at how single texts are cut into tokens; the second puts
 * whole SELECT statements through section splitting and the linking of fields to tables. It ends
 * by composing the sections back into the original SQL.
 */
#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/drivers/dblib/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::dblib;
using namespace vekt::db::testing;

// Leaves out the closing "[]E" token, which the last case below, with options 0, does expect.
constexpr TDbTokenOptions kBare = toSkipEOF;

TEST(DbSybaseTokenizer, CutsTokensAsTheServerDoes) {
  TDbSybaseTokenizer t;
  // Expected tokens read as [text] plus a letter for the kind, such as W for a word or Q for a
  // quoted text. A doubled bracket is no escape: "[a]]b]" ends its name at the first ']', and the
  // next ']' opens a quoted token of its own. In "12ex" the 'e' has no digits after it, so it goes
  // back to the word, though the number still counts as a float.
  CheckTokens(
      t, {
             {"[order details]", kBare, "[[order details]]W"},
             {"[order details]", kBare | toDecodeStrings, "[order details]W"},
             {"[a]]b]", kBare, "[[a]]W []b]]Q"},
             {"'it''s'", kBare, "['it''s']Q"},
             {"'it''s' x", kBare | toDecodeStrings, "[it's]Q [ ]_ [x]W"},
             {"''", kBare, "['']Q"},
             {"\"a b\"", kBare | toDecodeStrings, "[a b]W"},
             {"'abc", kBare, "['abc]Q"},
             {"12ex", kBare, "[12]F [ex]W"},
             {"0x1F 0X 0x1e5", toSkipWhitespaces | kBare, "[0x1F]H [0X]H [0x1e5]H"},
             {"1e+5 1.5E3 .5 7", toSkipWhitespaces | kBare, "[1e+5]F [1.5E3]F [.5]F [7]I"},
             {"a.b", kBare, "[a]W [.]S [b]W"},
             {".", kBare, "[.]S"},
             {"a!=b", kBare, "[a]W [!=]S [b]W"},
             {"a!<b", kBare, "[a]W [!<]S [b]W"},
             {"a!>b", kBare, "[a]W [!>]S [b]W"},
             {"a<>b", kBare, "[a]W [<>]S [b]W"},
             {"a<=b>=c", kBare, "[a]W [<=]S [b]W [>=]S [c]W"},
             {"a!b", kBare, "[a]W [!]S [b]W"},
             {"a --", kBare, "[a]W [ ]_ [--]C"},
             {"-- c\nx", kBare, "[-- c]C [\n]_ [x]W"},
             {"/* c */x", kBare, "[/* c */]C [x]W"},
             {"/* x", kBare, "[/* x]C"},
             {"-1", kBare, "[-]S [1]I"},
             {"/x", kBare, "[/]S [x]W"},
             {"@total #tmp ação $x a$1", toSkipWhitespaces | kBare,
              "[@total]W [#tmp]W [ação]W [$x]W [a$1]W"},
             {"AND null Like nulls", toSkipWhitespaces | kBare, "[AND]K [null]K [Like]K [nulls]W"},
             {"a \t\n b", toUnifyWhitespaces | kBare, "[a]W [ ]_ [b]W"},
             {"x = ?", 0, "[x]W [ ]_ [=]S [ ]_ [?]S []E"},
         });
}

TEST(DbSybaseStatementAnalyser, FindsFieldsAndTablesOfBracketedNames) {
  TDbSybaseTokenizer tokenizer;
  TDbSybaseStatementAnalyser analyser;
  // The last text of each case is the fields after linking: the alias in "o.[id]" gives way to its
  // table, while a bare "[b]" has no alias to follow and stays unlinked.
  CheckAnalyser(analyser, tokenizer,
                {
                    {"SELECT o.[id], c.name AS [customer name] FROM [order details] o "
                     "JOIN customers c ON c.id = o.cid ORDER BY o.id",
                     "SELECT|FROM|ORDER*BY", "o.[id]; c.name AS [customer name]",
                     "[order details] o; customers c",
                     "[order details].[id]@[order details]; customers.name AS [customer "
                     "name]@customers"},
                    {"select t.a, [b] from #tmp t where b != 'it''s'", "SELECT|FROM|WHERE",
                     "t.a; [b]", "#tmp t", "#tmp.a@#tmp; [b]"},
                });
  // Newlines, the tab and both comments must survive the round trip.
  const std::string sql = "SELECT [a b], x -- note\nFROM [t]\n\tWHERE y !< 1 /* c */ ORDER BY 1";
  EXPECT_EQ(analyser.ComposeSections(
                analyser.SplitSections(analyser.TokenizeQuery(tokenizer, sql, false))),
            sql);
}
