#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/sql_strings.h"
#include "db/core/messages.h"
#include "db/drivers/ado/connection.h"
#include "db/drivers/mysql/connection.h"
#include "db/drivers/sqlite/connection.h"
#include "db/postgresql/connection.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using vekt::testing::MessageOf;

namespace {
// The statements as "sql[names]" joined by " | ", then the parameter list.
std::string Parsed(const TDbSQLStrings &sql) {
  std::string text;
  for (int i = 0; i < sql.StatementCount(); ++i) {
    const TDbSQLStatement &statement = sql.Statements(i);
    text += (i ? " | " : "") + statement.SQL() + "[";
    for (const std::string &name : statement.ParamNamesArray())
      text += name + ",";
    text += "]";
  }
  text += " params:";
  for (int i = 0; i < sql.ParamCount(); ++i)
    text += sql.ParamNames(i) + ",";
  return text;
}
} // namespace

TEST(DbSQLStrings, ParsesStatementsAndMarkers) {
  struct Case {
    const char *text;
    bool paramCheck, multi;
    const char *parsed;
  } cases[] = {
      {"SELECT :a + :A FROM t", true, true, "SELECT ? + ? FROM t[a,a,] params:a,"},
      {"INSERT INTO t VALUES (1);\nUPDATE t SET x = :x;\n", true, true,
       "INSERT INTO t VALUES (1)[] | UPDATE t SET x = ?[x,] params:x,"},
      {"SELECT 1; -- note\nSELECT 2", false, false, "SELECT 1; -- note\nSELECT 2[] params:"},
      {"SELECT /* c */ x::int,  'a:b'::::text FROM t WHERE d BETWEEN :dataini AND :datafim", true,
       false,
       "SELECT /* c */ x:int,  'a:b'::text FROM t WHERE d BETWEEN ? AND ?[dataini,datafim,] params:"
       "dataini,datafim,"},
      {"SELECT 1; -- note\nSELECT :a; /* end */", true, true,
       "SELECT 1[] | -- note\nSELECT ?[a,] params:a,"},
      {"SELECT NEXTVAL(:nomesequence)", true, false,
       "SELECT NEXTVAL(?)[nomesequence,] params:nomesequence,"},
      {"SELECT * FROM c WHERE nome = :\"Nome Cliente\" AND id = :id", true, true,
       "SELECT * FROM c WHERE nome = ? AND id = ?[Nome Cliente,id,] params:Nome Cliente,id,"},
      {"SELECT 1;;", true, true, "SELECT 1[] params:"},
      {"  \n ", true, true, " params:"},
      {"", true, true, " params:"},
  };
  for (const Case &c : cases) {
    TDbSQLStrings sql;
    sql.SetParamCheck(c.paramCheck);
    sql.SetMultiStatements(c.multi);
    EXPECT_NO_THROW(sql.SetText(c.text)) << c.text;
    EXPECT_EQ(Parsed(sql), c.parsed) << c.text;
  }
}

TEST(DbSQLStrings, StatementWithoutMarkersHasNoNames) {
  TDbSQLStrings sql;
  sql.SetText("SELECT :a, :b, :a");
  EXPECT_EQ(sql.FindParam("B"), 1);
  EXPECT_EQ(sql.FindParam("c"), -1);
  EXPECT_EQ(sql.Statements(0).ParamCount(), 3);
  EXPECT_EQ(sql.Statements(0).ParamNames(2), "a");
  sql.SetText("SELECT 1");
  EXPECT_EQ(sql.Statements(0).ParamCount(), 0);
  EXPECT_EQ(sql.Statements(0).ParamNames(0), "");
}

// Names compare as a dataset's parameters do, accented letters included:
// ":É" and ":é" are one name, so the dataset has one parameter for both.
TEST(DbSQLStrings, NamesCompareAsTheDatasetsParametersDo) {
  TDbSQLStrings sql;
  sql.SetText("SELECT :É, :é, :Ê, :ê");
  EXPECT_EQ(Parsed(sql), "SELECT ?, ?, ?, ?[É,É,Ê,Ê,] params:É,Ê,");
  EXPECT_EQ(sql.FindParam("é"), 0);

  TDbQuery query;
  query.SQL().SetText("SELECT :É, :é");
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.Params()[0].Name, "É");
}

TEST(DbSQLStrings, ColonBeforeANonNameFails) {
  TDbSQLStrings sql;
  for (const char *text : {"SELECT : x", "SELECT :1", "SELECT :(a)"})
    EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { sql.SetText(text); }), SIncorrectToken) << text;
  EXPECT_EQ(sql.StatementCount(), 0);
  sql.SetParamCheck(false); // the same text passes on without markers
  EXPECT_EQ(Parsed(sql), "SELECT :(a)[] params:");
}

TEST(DbSQLStrings, ChangesReparseOutsideAnUpdateBracket) {
  TDbSQLStrings sql;
  int changes = 0;
  sql.OnChange = [&] { ++changes; };
  sql.BeginUpdate();
  sql.Add("SELECT *");
  sql.Add("FROM t WHERE id = :id");
  EXPECT_EQ(sql.StatementCount(), 0);
  EXPECT_EQ(changes, 0);
  sql.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Parsed(sql), "SELECT *\nFROM t WHERE id = ?[id,] params:id,");
  sql.Clear();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(sql.StatementCount(), 0);
}

// The connection's driver tokenizes without a connection: PostgreSQL's
// backslash escape keeps the quote, and the ";" and ":" after it, as text.
TEST(DbSQLStrings, UsesTheConnectionDriversTokenizer) {
  postgresql::RegisterPostgreSQLDriver();
  TDbConnection connection;
  connection.SetProtocol("postgresql-8.x");
  TDbSQLStrings sql;
  const char *text = "SELECT 'a\\';:b' || :c";
  sql.SetText(text);
  EXPECT_EQ(sql.StatementCount(), 2); // the generic tokenizer cuts it
  sql.SetConnectionSource([&] { return &connection; });
  EXPECT_EQ(Parsed(sql), "SELECT 'a\\';:b' || ?[c,] params:c,");
  postgresql::DeregisterPostgreSQLDriver();
}

// The statement is the text as written, only its markers replaced:
// comments, blanks and line breaks of every kind stay, inside literals and
// comments as between them, so that a server that reads a comment
// otherwise than the tokenizer still reads what the writer meant.
TEST(DbSQLStrings, CommentsBlanksAndLineBreaksStayAsWritten) {
  struct Case {
    const char *text, *parsed;
  } cases[] = {
      {"SELECT a/* c */FROM t WHERE x = :p", "SELECT a/* c */FROM t WHERE x = ?[p,] params:p,"},
      {"UPDATE t SET n = 1-/* c */-1 WHERE id = :id",
       "UPDATE t SET n = 1-/* c */-1 WHERE id = ?[id,] params:id,"},
      {"SELECT a  /* c */\t/* d */ FROM t WHERE x = :p",
       "SELECT a  /* c */\t/* d */ FROM t WHERE x = ?[p,] params:p,"},
      {"SELECT :/* c */p, x:/* c */:int FROM t", "SELECT ?, x/* c */:int FROM t[p,] params:p,"},
      {"UPDATE t SET v = :v /* a /* b */ OR id > 0 --*/ WHERE id = :id",
       "UPDATE t SET v = ? /* a /* b */ OR id > 0 --*/ WHERE id = ?[v,id,] params:v,id,"},
      {"UPDATE t SET v = :v, w = 'y' /*! , w = 'z' */ WHERE id = :id",
       "UPDATE t SET v = ?, w = 'y' /*! , w = 'z' */ WHERE id = ?[v,id,] params:v,id,"},
      {"UPDATE t SET v = :v // c WHERE id = :id",
       "UPDATE t SET v = ? // c WHERE id = :id[v,] params:v,"},
      {"UPDATE t SET v = :v # c\nWHERE id = :id",
       "UPDATE t SET v = ? # c\nWHERE id = ?[v,id,] params:v,id,"},
      {"UPDATE t SET v = :v --c\rWHERE id = :id",
       "UPDATE t SET v = ? --c\rWHERE id = ?[v,id,] params:v,id,"},
      {"UPDATE t SET v = :v -- c\r\n  WHERE\tid = :id -- end\n",
       "UPDATE t SET v = ? -- c\r\n  WHERE\tid = ? -- end[v,id,] params:v,id,"},
      {"SELECT 'a\nb',\r'c\r\nd'\r\nFROM t", "SELECT 'a\nb',\r'c\r\nd'\r\nFROM t[] params:"},
      {"UPDATE t SET v = 'a\rb\n\rc' /* x\r\ny */\n\rWHERE id = :id",
       "UPDATE t SET v = 'a\rb\n\rc' /* x\r\ny */\n\rWHERE id = ?[id,] params:id,"},
      {"SELECT :a\r\n\n,\r:b\r", "SELECT ?\r\n\n,\r?[a,b,] params:a,b,"},
      {"\n\rSELECT 1\r\n", "\n\rSELECT 1\r\n[] params:"},
  };
  for (const Case &c : cases) {
    TDbSQLStrings sql;
    sql.SetText(c.text);
    EXPECT_EQ(sql.Text(), c.text);
    EXPECT_EQ(Parsed(sql), c.parsed) << c.text;
  }
}

// Lines given one at a time are joined by a line feed; a line added after
// a text that ends with its own line break follows it directly.
TEST(DbSQLStrings, LinesAddedOneByOneAreJoinedByALineFeed) {
  TDbSQLStrings sql;
  for (const char *line : {"SELECT *", "FROM t", "", "WHERE id = :id"})
    sql.Add(line);
  EXPECT_EQ(sql.Text(), "SELECT *\nFROM t\n\nWHERE id = :id");
  EXPECT_EQ(Parsed(sql), "SELECT *\nFROM t\n\nWHERE id = ?[id,] params:id,");

  struct Case {
    const char *text, *line, *joined;
  } cases[] = {
      {"SELECT *\r\n", "FROM t", "SELECT *\r\nFROM t"},
      {"SELECT *\r", "FROM t", "SELECT *\rFROM t"},
      {"SELECT *", "FROM t", "SELECT *\nFROM t"},
      {"", "FROM t", "FROM t"},
  };
  for (const Case &c : cases) {
    sql.SetText(c.text);
    sql.Add(c.line);
    EXPECT_EQ(sql.Text(), c.joined) << c.text;
  }
  sql.Clear();
  sql.Add("");
  sql.Add("SELECT 1");
  EXPECT_EQ(sql.Text(), "\nSELECT 1");

  runtime::TStringList lines;
  lines.SetText("SELECT *\r\nFROM t\r\n");
  sql.Assign(lines);
  EXPECT_EQ(sql.Text(), "SELECT *\nFROM t");
}

// Given before its connection, or before the connection changes its
// protocol or opens, a text is cut again by the tokenizer it will run on:
// the generic one knows no "--" comment, SQLite's no "#" comment.
TEST(DbSQLStrings, IsCutAgainByTheTokenizerItWillRunOn) {
  sqlite::RegisterSQLiteDriver();
  mysql::RegisterMySQLDriver();
  TDbConnection connection; // no driver serves its empty protocol yet
  TDbSQLStrings sql;
  sql.SetConnectionSource([&] { return &connection; });
  int changes = 0;
  sql.OnChange = [&] { ++changes; };
  sql.SetText("UPDATE t SET v = :v -- n\nWHERE id = :id # c");
  EXPECT_EQ(Parsed(sql), "UPDATE t SET v = ? -- n\nWHERE id = ? # c[v,id,] params:v,id,");
  changes = 0;
  sql.Recut();
  EXPECT_EQ(changes, 0);
  connection.SetProtocol("sqlite");
  sql.Recut();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Parsed(sql), "UPDATE t SET v = ? -- n\nWHERE id = ? # c[v,id,] params:v,id,");
  sql.Recut();
  EXPECT_EQ(changes, 1);
  connection.SetProtocol("mysql");
  sql.Recut();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Parsed(sql), "UPDATE t SET v = ? -- n\nWHERE id = ? # c[v,id,] params:v,id,");

  // A text the generic tokenizer refuses, taking the comment for text.
  connection.SetProtocol("");
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { sql.SetText("SELECT 1 -- note: x\nFROM t"); }),
            SIncorrectToken);
  connection.SetProtocol("sqlite");
  sql.Recut();
  EXPECT_EQ(Parsed(sql), "SELECT 1 -- note: x\nFROM t[] params:");

  // ADO's driver cannot tell the server behind its sessions before one
  // opens: the text runs whole, never cut at a ";" read at a guess.
  ado::RegisterAdoDriver();
  sql.SetText("UPDATE t SET v = :v # a; b\nWHERE id = :id;\nDELETE FROM t");
  EXPECT_EQ(Parsed(sql), "UPDATE t SET v = ? # a[v,] | b\nWHERE id = ?[id,] | DELETE FROM t[] "
                         "params:v,id,");
  connection.SetProtocol("ado");
  sql.Recut();
  EXPECT_EQ(Parsed(sql), "UPDATE t SET v = ? # a; b\nWHERE id = ?;\nDELETE FROM t[v,id,] "
                         "params:v,id,");
  ado::DeregisterAdoDriver();
  mysql::DeregisterMySQLDriver();
  sqlite::DeregisterSQLiteDriver();
}
