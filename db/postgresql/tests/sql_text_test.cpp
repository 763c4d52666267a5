// Statements reach the server with the meaning they were written with:
// dollar quotes and nested comments are whole, markers stand only where the
// server reads SQL, and values are escaped by the characters of the
// session's client encoding.
#include <gtest/gtest.h>

#include "db/postgresql/statement.h"
#include "db/postgresql/tests/server.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::postgresql::test;
using vekt::testing::MessageOf;

namespace {
namespace VEKT_UNITY_ID {
// A schema of its own on the WIN1252 test database, dropped at the end.
class SqlTextTest : public PostgreSQLTest {
protected:
  void SetUp() override {
    PostgreSQLTest::SetUp();
    connection_ = Connect();
    connection_->Open();
    Exec(*connection_, "DROP SCHEMA IF EXISTS vekt_text CASCADE");
    Exec(*connection_, "CREATE SCHEMA vekt_text");
  }
  void TearDown() override {
    Exec(*connection_, "DROP SCHEMA vekt_text CASCADE");
    connection_->Close();
    PostgreSQLTest::TearDown();
  }
  /// The first row of \p sql, its columns joined by "|".
  std::string FirstRow(const std::string &sql) {
    auto statement = connection_->CreateStatement();
    auto rows = statement->ExecuteQuery(sql);
    std::string row;
    if (rows->Next())
      for (int i = 1; i <= rows->GetMetadata()->GetColumnCount(); ++i)
        row += (i > 1 ? "|" : "") + rows->GetString(i);
    rows->Close();
    statement->Close();
    return row;
  }
  std::shared_ptr<TDbPostgreSQLConnection> connection_;
};

// One command holding a dollar-quoted text or a nested comment with ";"
// and "?" inside is one command: its bytes reach bytea as they are (as a
// text cut in two at that ";" they went as a text literal, "\x41" stored
// as the one byte 'A'), and only its real markers take parameters. Each
// text runs twice: asked about, then bound under its guard.
TEST_F(SqlTextTest, DollarQuotesAndNestedCommentsAreWhole) {
  Exec(*connection_, "CREATE TABLE vekt_text.d (id int, bin bytea, note text)");
  struct Case {
    const char *sql;
    const char *note;
  };
  const Case cases[] = {
      {"INSERT INTO vekt_text.d VALUES (?, ?, $$a;b$$)", "a;b"},
      {"INSERT INTO vekt_text.d VALUES (?, ?, $tag$ $$ ; ' ? -- $tag$)", " $$ ; ' ? -- "},
      {"INSERT INTO vekt_text.d /* a /* b */ ; ? */ VALUES (?, ?, 'c')", "c"},
      {"INSERT INTO vekt_text.d VALUES (?, ?, '$$;' || $x$?$x$) -- ;", "$$;?"},
  };
  const std::string bytes[] = {"\\x41", std::string("\\x41\0'", 6)};
  const char *hex[] = {"5c783431|", "5c7834310027|"};
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    auto insert = connection_->PrepareStatement(c.sql);
    for (int run = 0; run < 2; ++run) {
      insert->SetInt(1, ++id);
      insert->SetBytes(2, StringToBytes(bytes[run]));
      EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
      EXPECT_EQ(FirstRow("SELECT encode(bin, 'hex'), note FROM vekt_text.d WHERE id = " +
                         std::to_string(id)),
                hex[run] + std::string(c.note));
    }
    insert->Close();
  }
}

// A "?" inside a dollar-quoted body (jsonb's "has key") is the body's; a
// text with no marker outside needs no parameter.
TEST_F(SqlTextTest, MarkersInsideBodiesAreNotFilledIn) {
  auto function = connection_->PrepareStatement(
      "CREATE FUNCTION vekt_text.has(doc jsonb, key text) RETURNS boolean "
      "LANGUAGE sql AS $body$ SELECT doc ? key $body$");
  function->ExecuteUpdatePrepared();
  function->Close();
  auto block = connection_->PrepareStatement("DO $$ BEGIN IF '{\"k\": 1}'::jsonb ? 'k' THEN "
                                             "CREATE TABLE vekt_text.done (n int); END IF; END $$");
  block->ExecuteUpdatePrepared();
  block->Close();
  auto ask = connection_->PrepareStatement(
      "SELECT vekt_text.has(?::jsonb, ?), $$?$$, (SELECT count(*) FROM vekt_text.done)");
  ask->SetString(1, "{\"a\": 1}");
  ask->SetString(2, "a");
  auto rows = ask->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->GetBoolean(1));
  EXPECT_EQ(rows->GetString(2), "?");
  EXPECT_EQ(rows->GetInt(3), 0);
  rows->Close();
  ask->Close();
}
} // namespace VEKT_UNITY_ID
} // namespace
