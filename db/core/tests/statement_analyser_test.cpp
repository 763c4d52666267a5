/*
 * Takes SQL text through the generic analyser: the tokenizer yields tokens, the tokens are split
 * into sections, and the sections of a SELECT become a schema of fields and tables. The schema
 * tests call LinkReferences, which ties fields to their tables, before they look anything up. The
 * last test needs no analyser and joins the parts of a table name directly.
 */
#include <gtest/gtest.h>

#include "db/core/sql_tokenizers.h"
#include "db/core/statement_analyser.h"
#include "db/core/tests/dialect_checks.h"

using namespace vekt::db;
using namespace vekt::db::testing;

// After linking, a field carries the full name of its table behind an @. In the row with "t1 o",
// the alias in o.a is resolved and gives t1.a@t1. A bare a stays unlinked even when there is one
// table, and a lone * becomes one starred field for each table.
TEST(DbGenericStatementAnalyser, ReadsTheCommonShapesOfSelect) {
  TDbGenericSQLTokenizer tokenizer;
  TDbGenericStatementAnalyser analyser;
  // A row holds the text, its section keywords, the fields, the tables and the fields after
  // linking. A dash marks a section with no keyword, a star the blank inside GROUP BY, and nullptr
  // a text that yields no select schema.
  CheckAnalyser(
      analyser, tokenizer,
      {
          {"SELECT a, b FROM t", "SELECT|FROM", "a; b", "t", "a; b"},
          {"SELECT t.a AS x, s.t.b FROM s.t t2", "SELECT|FROM", "t.a AS x; s.t.b", "s.t t2",
           "s.t.a AS x@s.t; s.t.b@s.t"},
          {"SELECT * FROM a, b", "SELECT|FROM", "*", "a; b", "a.*@a; b.*@b"},
          {"SELECT DISTINCT x FROM t", "SELECT|FROM", "x", "t", "x"},
          {"SELECT coalesce(a, 0) AS v, b FROM t", "SELECT|FROM", "expr AS v; b", "t",
           "expr AS v; b"},
          {"SELECT a FROM t1 JOIN t2 ON t1.id = t2.id LEFT JOIN t3 ON t3.k = t2.k", "SELECT|FROM",
           "a", "t1; t2; t3", "a"},
          {"SELECT a FROM (SELECT b FROM u) d", "SELECT|FROM", "a", "d", "a"},
          {"UPDATE t SET a = 1", "UPDATE", nullptr, "", ""},
          {"SELECT 1", "SELECT", nullptr, "", ""},
          {"/* c */ SELECT a FROM t", "-|SELECT|FROM", "a", "t", "a"},
          {"SELECT a FROM t WHERE x IN (SELECT y FROM u)", "SELECT|FROM|WHERE", "a", "t", "a"},
          {"SELECT c.s.t.f, t.*, col x, count(*) n, 1 + 2 FROM c.s.t, other AS o", "SELECT|FROM",
           "c.s.t.f; t.*; col AS x; expr AS n", "c.s.t; other o",
           "c.s.t.f@c.s.t; c.s.t.*@c.s.t; col AS x; expr AS n"},
          {"select a from t group by a order by a for update",
           "SELECT|FROM|GROUP*BY|ORDER*BY|FOR*UPDATE", "a", "t", "a"},
          {"SELECT o.a FROM t1 o LEFT OUTER JOIN t2 ON (o.id = t2.id), t3", "SELECT|FROM", "o.a",
           "t1 o; t2; t3", "t1.a@t1"},
          {"", "-", nullptr, "", ""},
      });
}

TEST(DbGenericStatementAnalyser, ComposingTheSectionsGivesTheTextBack) {
  TDbGenericSQLTokenizer tokenizer;
  TDbGenericStatementAnalyser analyser;
  // The dashes inside quotes and the doubled quote must stay part of their strings, or the text
  // would be cut in the wrong place.
  const std::string sql = "SELECT a, 'x -- y' FROM t /* note */\n\tWHERE (b = 'it''s')";
  EXPECT_EQ(analyser.ComposeSections(
                analyser.SplitSections(analyser.TokenizeQuery(tokenizer, sql, false))),
            sql);
  // With the last argument true, the comment and the blanks around it shrink to a single blank;
  // with false they are kept.
  EXPECT_EQ(analyser.ComposeSections(
                analyser.SplitSections(analyser.TokenizeQuery(tokenizer, sql, true))),
            "SELECT a, 'x -- y' FROM t WHERE (b = 'it''s')");
}

TEST(DbSelectSchema, LinksEachFieldToOneColumn) {
  TDbGenericSQLTokenizer tokenizer;
  TDbGenericStatementAnalyser analyser;
  auto schema = analyser.DefineSelectSchemaFromQuery(tokenizer,
                                                     "SELECT t.id, u.id, u.name AS nome FROM t, u");
  ASSERT_NE(schema, nullptr);
  schema->LinkReferences(nullptr);
  // The index counts from 1 here but from 0 in GetField. A successful call marks the field as
  // taken, so the same call repeated gives another answer.
  EXPECT_EQ(schema->LinkFieldByIndexAndShortName(1, "id"), schema->GetField(0));
  EXPECT_EQ(schema->LinkFieldByIndexAndShortName(1, "id"),
            schema->GetField(1));                                    // the next unlinked
  EXPECT_EQ(schema->LinkFieldByIndexAndShortName(2, "id"), nullptr); // both taken
  // An empty name finds nothing, even though index 3 exists; an index past the end still finds its
  // field by name.
  EXPECT_EQ(schema->LinkFieldByIndexAndShortName(3, ""), nullptr);
  EXPECT_EQ(schema->LinkFieldByIndexAndShortName(9, "u.name"), schema->GetField(2));
  EXPECT_EQ(schema->FindFieldByShortName("nome"), schema->GetField(2));
  EXPECT_EQ(schema->FindFieldByShortName("name"), schema->GetField(2));
  EXPECT_EQ(schema->FindFieldByShortName(""), nullptr);
  EXPECT_EQ(schema->FindTableByShortName("u"), schema->GetTable(1));
  EXPECT_EQ(schema->FindTableByShortName("U"), nullptr); // exact case
  // The query names no catalog for t, so asking for catalog x does not prevent the match.
  EXPECT_EQ(schema->FindTableByFullName("x", "", "t"), schema->GetTable(0));

  schema->DeleteField(schema->GetField(0));
  EXPECT_EQ(schema->GetFieldCount(), 2);
  // The schema takes ownership of the inserted field, which moves the two remaining fields up by
  // one.
  schema->InsertField(0, std::make_unique<TDbFieldRef>(TDbFieldRef{false, "", "", "", "", "z"}));
  EXPECT_EQ(schema->GetField(0)->Alias, "z");
}

namespace {
// Takes the double quotes off, as a driver's convertor does.
class TUnquoter : public IDbIdentifierConvertor {
public:
  bool NeedsQuoting(const std::string &) const override { return false; }
  bool IsQuoted(const std::string &v) const override { return v.size() > 1 && v[0] == '"'; }
  std::string Quote(const std::string &v) const override { return '"' + v + '"'; }
  std::string Unquote(const std::string &v) const override {
    // A lone quote has size 1 and comes back unchanged, which keeps the length subtraction from
    // wrapping around.
    return IsQuoted(v) ? v.substr(1, v.size() - 2) : v;
  }
};
} // namespace

TEST(DbSelectSchema, UnquotesNamesBeforeLinking) {
  TDbGenericSQLTokenizer tokenizer;
  TDbGenericStatementAnalyser analyser;
  auto schema = analyser.DefineSelectSchemaFromQuery(
      tokenizer, "SELECT \"T\".\"Id\" AS \"X\" FROM \"S\".\"T\"");
  ASSERT_NE(schema, nullptr);
  // Names are unquoted before they are compared, so the field's T finds the table S.T and takes
  // over its schema.
  schema->LinkReferences(std::make_shared<TUnquoter>());
  EXPECT_EQ(RenderFields(*schema), "S.T.Id AS X@S.T");
}

// Empty parts leave no stray dot, and the alias is not part of the name. The extra parentheses
// keep the macro from splitting its arguments at the commas inside the braces.
TEST(DbTableRef, FullNameJoinsThePartsThatAreThere) {
  EXPECT_EQ((TDbTableRef{"c", "s", "t", ""}.FullName()), "c.s.t");
  EXPECT_EQ((TDbTableRef{"", "s", "t", "a"}.FullName()), "s.t");
  EXPECT_EQ((TDbTableRef{"c", "", "t", ""}.FullName()), "c.t");
  EXPECT_EQ((TDbTableRef{}.FullName()), "");
}
