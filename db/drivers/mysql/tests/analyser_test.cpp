/*
 * Checks how the MySQL analyser splits SELECT texts: each case gives the SQL, then the expected
 * clauses (* joins the words of one clause), columns, tables, and columns tied to their table, as
 * in t.b@t.
 */
#include <gtest/gtest.h>

#include "db/core/sql_tokenizers.h"
#include "db/core/tests/dialect_checks.h"
#include "db/drivers/mysql/analyser.h"

using namespace vekt::db;
using namespace vekt::db::mysql;
using namespace vekt::db::testing;

TEST(DbMySQLStatementAnalyser, ReadsMySQLClausesOptionsAndJoins) {
  TDbMySQLTokenizer tokenizer;
  TDbMySQLStatementAnalyser analyser;
  // STRAIGHT_JOIN is a select option in the first case and a join in the seventh, where the index
  // hints must not show up as tables.
  CheckAnalyser(
      analyser, tokenizer,
      {
          {"SELECT STRAIGHT_JOIN a, t.b FROM t LIMIT 10 OFFSET 5", "SELECT|FROM|LIMIT|OFFSET",
           "a; t.b", "t", "a; t.b@t"},
          {"SELECT SQL_BIG_RESULT HIGH_PRIORITY DISTINCTROW a FROM t", "SELECT|FROM", "a", "t",
           "a"},
          {"SELECT a FROM t WHERE id = 1 FOR UPDATE", "SELECT|FROM|WHERE|FOR*UPDATE", "a", "t",
           "a"},
          {"SELECT a FROM t LOCK IN SHARE MODE", "SELECT|FROM|LOCK*IN*SHARE", "a", "t", "a"},
          {"SELECT a FROM t INTO OUTFILE '/tmp/a.txt'", "SELECT|FROM|INTO", "a", "t", "a"},
          {"SELECT a FROM t1 NATURAL JOIN t2 LEFT JOIN t3 USING (id)", "SELECT|FROM", "a",
           "t1; t2; t3", "a"},
          {"SELECT a FROM t1 STRAIGHT_JOIN t2 USE INDEX (i) IGNORE INDEX (j)", "SELECT|FROM", "a",
           "t1; t2", "a"},
          {"SELECT a FROM t PROCEDURE analyse()", "SELECT|FROM|PROCEDURE", "a", "t", "a"},
      });
}
