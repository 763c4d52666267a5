/*
 * Runs the Interbase tokenizer and statement analyser over short SQL texts and compares the
 * results with compact strings. In a token row, brackets hold the text and the letter after them
 * gives the kind, so "a/b" must come back as a word, a symbol and a word. The analyser test feeds
 * its tokenizer to the analyser, so a change in token cutting can fail both tests.
 */
#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/drivers/interbase/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::interbase;
using namespace vekt::db::testing;

constexpr TDbTokenOptions kBare = toSkipEOF;

TEST(DbInterbaseTokenizer, CutsTokensAsTheServerDoes) {
  TDbInterbaseTokenizer t;
  // "||" is not a registered symbol, so it comes out as two "|" tokens. In "1$x" the number stops
  // at '$', which opens a new word. The last row passes no options and so also expects the empty
  // end token.
  CheckTokens(t,
              {
                  {"a<=b", kBare, "[a]W [<=]S [b]W"},
                  {"a!<b", kBare, "[a]W [!<]S [b]W"},
                  {"a!=b<>c!>d", kBare, "[a]W [!=]S [b]W [<>]S [c]W [!>]S [d]W"},
                  {"a||b", kBare, "[a]W [|]S [|]S [b]W"},
                  {"$x_1", kBare, "[$x_1]W"},
                  {"1$x", kBare, "[1]I [$x]W"},
                  {".5 . 1.5e3 1ex", toSkipWhitespaces | kBare, "[.5]F [.]S [1.5e3]F [1]F [ex]W"},
                  {"0x1F", kBare, "[0]I [x1F]W"},
                  {"t.e-- ?\nx", kBare, "[t]W [.]S [e]W [-- ?]C [\n]_ [x]W"},
                  {"\"a b\"", kBare, "[\"a b\"]W"},
                  {"\"a b\"", kBare | toDecodeStrings, "[a b]W"},
                  {"'it''s'", kBare, "['it''s']Q"},
                  {"'it''s'", kBare | toDecodeStrings, "[it's]Q"},
                  {"[x]", kBare, "[[]S [x]W []]S"},
                  {"a--b\nc", kBare, "[a]W [--b]C [\n]_ [c]W"},
                  {"a-b", kBare, "[a]W [-]S [b]W"},
                  {"/* c */", kBare, "[/* c */]C"},
                  {"/* x", kBare, "[/* x]C"},
                  {"a/b", kBare, "[a]W [/]S [b]W"},
                  {"null AND x", toSkipWhitespaces | kBare, "[null]K [AND]K [x]W"},
                  {"ação", kBare, "[a]W [ç]S [ã]S [o]W"},
                  {"@x #y", kBare, "[@]S [x]W [ ]_ [#]S [y]W"},
                  {"a \t\n b", toUnifyWhitespaces | kBare, "[a]W [ ]_ [b]W"},
                  {"x = ?", 0, "[x]W [ ]_ [=]S [ ]_ [?]S []E"},
              });
}

TEST(DbInterbaseStatementAnalyser, IsTheGenericAnalyser) {
  TDbInterbaseTokenizer tokenizer;
  TDbInterbaseStatementAnalyser analyser;
  // In the first row the alias t resolves to "T", while "B" has no qualifier and so no table after
  // it.
  CheckAnalyser(analyser, tokenizer,
                {
                    {"SELECT t.a, \"B\" FROM \"T\" t WHERE t.$id > 1 ORDER BY 1",
                     "SELECT|FROM|WHERE|ORDER*BY", "t.a; \"B\"", "\"T\" t", "\"T\".a@\"T\"; \"B\""},
                    {"select distinct a.x from a join b on a.id = b.id for update",
                     "SELECT|FROM|FOR*UPDATE", "a.x", "a; b", "a.x@a"},
                });
}
