/*
 * Checks the Oracle lexer and statement analyser by table, each row pairing an SQL text with what
 * should be read from it. In the token rows a bracketed text is followed by its kind, such as W
 * for a word, S for a symbol, Q for a quoted string and C for a comment. The analyser rows give
 * the sections found, then the selected fields, the tables, and the fields resolved against those
 * tables.
 */
#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/drivers/oracle/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::oracle;
using namespace vekt::db::testing;

constexpr TDbTokenOptions kBare = toSkipEOF;

TEST(DbOracleTokenizer, CutsTokensAsTheServerDoes) {
  TDbOracleTokenizer t;
  CheckTokens(t,
              {
                  {"col$1#x@y", kBare, "[col$1#x@y]W"},
                  {"#t $v _x", toSkipWhitespaces | kBare, "[#t]W [$v]W [_x]W"},
                  {"@x", kBare, "[@]S [x]W"},
                  {"5-3", kBare, "[5]I [-]S [3]I"},
                  {"1.5E+3 .5 . 1ex", toSkipWhitespaces | kBare, "[1.5E+3]F [.5]F [.]S [1]F [ex]W"},
                  {"a<b", kBare, "[a]W [<]S [b]W"},
                  {"a<=b", kBare, "[a]W [<=]S [b]W"},
                  {"a||b!=c<>d", kBare, "[a]W [||]S [b]W [!=]S [c]W [<>]S [d]W"},
                  {"a!<b", kBare, "[a]W [!]S [<]S [b]W"},
                  {"'it''s'", kBare, "['it''s']Q"},
                  {"\"a b\"", kBare, "[\"a b\"]W"},
                  {"\"a b\"", kBare | toDecodeStrings, "[a b]W"},
                  {"[x]", kBare, "[[]S [x]W []]S"},
                  {"-- c\nx", kBare, "[-- c]C [\n]_ [x]W"},
                  {"a/b /* c */ /* d", kBare, "[a]W [/]S [b]W [ ]_ [/* c */]C [ ]_ [/* d]C"},
                  {"ação", kBare, "[a]W [ç]S [ã]S [o]W"},
                  {"NOT xor", kBare, "[NOT]K [ ]_ [xor]K"},
                  {"SELECT '?' FROM DUAL WHERE X = ?", toSkipWhitespaces | kBare,
                   "[SELECT]W ['?']Q [FROM]W [DUAL]W [WHERE]W [X]W [=]S [?]S"},
                  {"a \t\n b", toUnifyWhitespaces | kBare, "[a]W [ ]_ [b]W"},
              });
}

TEST(DbOracleStatementAnalyser, ReadsHierarchicalQueries) {
  TDbOracleTokenizer tokenizer;
  TDbOracleStatementAnalyser analyser;
  // The alias e resolves to emp in the last column, while an unprefixed field stays without a
  // table.
  CheckAnalyser(
      analyser, tokenizer,
      {
          {"SELECT e.id, e.name FROM emp e START WITH e.boss IS NULL "
           "CONNECT BY PRIOR e.id = e.boss ORDER SIBLINGS BY e.name",
           "SELECT|FROM|START*WITH|CONNECT*BY|ORDER*SIBLINGS*BY", "e.id; e.name", "emp e",
           "emp.id@emp; emp.name@emp"},
          {"SELECT a FROM t ORDER BY a FOR UPDATE", "SELECT|FROM|ORDER*BY|FOR*UPDATE", "a", "t",
           "a"},
          {"SELECT UNIQUE a FROM t1 FULL JOIN t2 USING (id)", "SELECT|FROM", "a", "t1; t2", "a"},
          {"SELECT \"Id\" FROM scott.emp@remote", "SELECT|FROM", "\"Id\"", "scott.emp@remote",
           "\"Id\""},
      });
}
