#include <gtest/gtest.h>

#include "db/core/tests/dialect_checks.h"
#include "db/postgresql/tokenizer.h"

using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::testing;

TEST(DbPostgreSQLTokenizer, FollowsTheServersLexicalRules) {
  TDbPostgreSQLTokenizer t;
  CheckTokens(t, {
                     {"a-b", toSkipEOF, "[a]W [-]S [b]W"},
                     {"a--b\nc", toSkipEOF, "[a]W [--b]C [\n]_ [c]W"},
                     {"a/b /*x*/", toSkipEOF, "[a]W [/]S [b]W [ ]_ [/*x*/]C"},
                     {"# x", toSkipEOF, "[#]S [ ]_ [x]W"},
                     {"'it\\'s'", toSkipEOF, "['it\\'s']Q"},
                     {"'it\\'s'", toSkipEOF | toDecodeStrings, "[it's]Q"},
                     {"'a''b'", toSkipEOF, "['a''b']Q"},
                     {"'C:\\temp'", toSkipEOF, "['C:\\temp']Q"},
                     {"\"Name\"", toSkipEOF, "[\"Name\"]W"},
                     {"`x`", toSkipEOF, "[`]S [x]W [`]S"},
                     {"1.5e3", toSkipEOF, "[1.5e3]F"},
                     {"1ex", toSkipEOF, "[1]F [ex]W"},
                     {"1e", toSkipEOF, "[1]F [e]W"},
                     {".5 .", toSkipEOF, "[.5]F [ ]_ [.]S"},
                     {"0x1F", toSkipEOF, "[0]I [x1F]W"},
                     {"$1", toSkipEOF, "[$]S [1]I"},
                     {"a$b", toSkipEOF, "[a]W [$]S [b]W"},
                     {"a::date", toSkipEOF, "[a]W [:]S [:]S [date]W"},
                     {"x<>y", toSkipEOF, "[x]W [<>]S [y]W"},
                     {"ação", toSkipEOF, "[ação]W"},
                     {"'it\\'s ?' ?", toSkipEOF, "['it\\'s ?']Q [ ]_ [?]S"},
                     {"-", 0, "[-]S []E"},
                 });
}

TEST(DbPostgreSQLStatementAnalyser, FullCrossAndUsingAreJoinWords) {
  TDbPostgreSQLTokenizer tokenizer;
  TDbPostgreSQLStatementAnalyser analyser;
  auto tables = [&](const char *sql) {
    auto schema = analyser.DefineSelectSchemaFromQuery(tokenizer, sql);
    std::string out;
    for (int i = 0; schema && i < schema->GetTableCount(); ++i)
      out += (i ? "; " : "") + schema->GetTable(i)->FullName();
    return out;
  };
  EXPECT_EQ(tables("SELECT a FROM vendas.t1 FULL JOIN t2 USING (id) WHERE a > 1"), "vendas.t1; t2");
  EXPECT_EQ(tables("SELECT a FROM vendas.t1 LEFT JOIN t2 ON t1.id = t2.id WHERE a > 1"),
            "vendas.t1; t2");
  EXPECT_EQ(tables("SELECT a FROM t1 CROSS JOIN t2"), "t1; t2");
  // The generic analyser reads FULL and USING as names.
  TDbGenericStatementAnalyser generic;
  auto schema =
      generic.DefineSelectSchemaFromQuery(tokenizer, "SELECT a FROM t1 FULL JOIN t2 USING (id)");
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->GetTable(0)->Alias, "FULL");
}
